// SPDX-License-Identifier: MIT
// A loaded hash builds its table only when asked: the table it builds, its
// order and its answers must be those of the table assigned in document
// order, and keysComplete must say whether a key repeats, whether or not
// the table was built before.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "yaml/arena.h"
#include "yaml/element.h"
#include "yaml/load.h"

namespace kesp {
namespace {

std::string numbered(char prefix, std::size_t n) {
  std::string out(1, prefix);
  out.append(std::to_string(n));
  return out;
}

std::vector<std::pair<std::string, const Yaml_Element*>> entries(const Yaml_Table& table) {
  std::vector<std::pair<std::string, const Yaml_Element*>> out;
  table.forEach([&](std::string_view key, const Yaml_Element* value) {
    out.emplace_back(std::string(key), value);
    return true;
  });
  return out;
}

TEST(LazyTable, LoadedHashIsTheTableAssignedInDocumentOrder) {
  std::mt19937 random(14);
  for (int round = 0; round < 400; ++round) {
    // Few distinct names, so that keys repeat; sizes on both sides of the
    // pairwise limit, and large enough for sorted bucket indexes.
    const std::size_t names = 1 + random() % 120;
    const std::size_t count = 1 + random() % (round % 10 == 0 ? 400 : 40);
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
      text.append(numbered('k', random() % names)).append(": ").append(numbered('v', i)).append("\n");
    }
    SCOPED_TRACE(text);
    Arena arena;
    const auto* hash = static_cast<const Yaml_Hash*>(loadYaml("", text, arena));
    ASSERT_TRUE(hash->isHash());
    const Yaml_Keys keys = hash->getKeys();
    const Yaml_Items values = hash->getValues();
    ASSERT_EQ(keys.size(), count);
    ASSERT_EQ(values.size(), count);
    std::set<std::string_view> distinct(keys.begin(), keys.end());
    const bool complete = distinct.size() == count;
    // Asked before the table exists on some rounds, after on others.
    if (round % 2 == 0) {
      EXPECT_EQ(hash->keysComplete(), complete);
    }
    Yaml_Table expected;
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_EQ(values[i]->getText(), numbered('v', i));
      expected.assign(keys[i], values[i]);
    }
    EXPECT_EQ(entries(hash->getMap()), entries(expected));
    EXPECT_EQ(hash->keysComplete(), complete);
    for (std::size_t n = 0; n <= names; ++n) {
      const std::string key = numbered('k', n);
      const Yaml_Element* const* want = expected.find(key);
      EXPECT_EQ(hash->get(key), want ? *want : nullptr);
    }
  }
}

// A made hash keeps copies of its entries, so the arrays it was made from
// may go; a constructed hash keeps the views it is given, and frees the
// table it built or was given when it goes (the sanitizer build's leak
// check sees one that does not).
TEST(LazyTable, MadeHashesCopyTheirEntriesConstructedOnesFreeTheirTables) {
  const Yaml_Scalar one("1"), two("2"), three("3");
  Arena arena;
  std::vector<std::string_view> keys = {"a", "b", "a"};
  std::vector<const Yaml_Element*> values = {&one, &two, &three};
  const Yaml_Hash* made = Yaml_Hash::make(arena, keys, values);
  keys.assign(3, "x");
  values.assign(3, nullptr);
  EXPECT_EQ(made->getKeys().size(), 3u);
  EXPECT_EQ(made->getKeys()[2], "a");
  EXPECT_EQ(made->getValues()[1], &two);
  EXPECT_FALSE(made->keysComplete());
  EXPECT_EQ(made->get("a"), &three);
  EXPECT_EQ(made->getMap().count(), 2u);
  EXPECT_TRUE(Yaml_Hash::make(arena, {}, {})->getKeys().empty());

  const std::string_view viewedKeys[] = {"a", "b", "a"};
  const Yaml_Element* const viewedValues[] = {&one, &two, &three};
  for (const bool ask : {true, false}) {
    const Yaml_Hash viewed(viewedKeys, viewedValues, HeapResource::instance());
    EXPECT_EQ(viewed.getKeys().data(), viewedKeys);
    EXPECT_EQ(viewed.getValues().data(), viewedValues);
    if (ask) {
      EXPECT_EQ(viewed.get("a"), &three);
      EXPECT_FALSE(viewed.keysComplete());
    }
  }

  const std::string_view givenKeys[] = {"b"};
  Yaml_Table table;
  table.assign("b", &two);
  const Yaml_Hash given(std::move(table), givenKeys);
  EXPECT_EQ(given.get("b"), &two);
  EXPECT_TRUE(given.getValues().empty());
  EXPECT_EQ(given.getKeys().data(), givenKeys);
  EXPECT_TRUE(given.keysComplete());
}

}  // namespace
}  // namespace kesp
