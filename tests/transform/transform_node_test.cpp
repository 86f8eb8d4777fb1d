// SPDX-License-Identifier: MIT
// The node cache's memory of a hash transform's entry per source key
// position, and of the keys it knows to be distinct, against the plain
// lookups they stand for.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "runner/runner.h"
#include "transform/transform_node.h"
#include "yaml/arena.h"
#include "yaml/load.h"

namespace kesp {
namespace {

TEST(TransformNodeEntries, EntryForIsTheTransformsOwnEntry) {
  Arena arena;
  const Yaml_Element* doc = loadYaml("KESP",
                                     "--- !KESP\n"
                                     "a: x\n"
                                     "bb: y\n"
                                     "ab: z\n"
                                     "kes-item: w\n"
                                     "name: n\n",
                                     arena);
  YamlLangRunner runner(nullptr, doc);
  TransformNodeIndex index(runner, nullptr);
  const TransformNode& node = index.of(doc);
  // Source keys: the transform's own, near misses of every length, and
  // reserved names; each drawn as a fresh string, so equal keys never share
  // their bytes.
  const std::string_view names[] = {"a", "bb", "ab", "ba", "b", "kes-item", "name", "nam", "",
                                    "names", "x"};
  std::mt19937 random(14);
  std::deque<std::string> keep;
  for (int walk = 0; walk < 5000; ++walk) {
    // Mostly the same few keys in the same order, as a list of records has.
    const std::size_t length = random() % 80;
    for (std::size_t position = 0; position < length; ++position) {
      const std::size_t pick = random() % 8 == 0 ? random() % std::size(names) : position % 4;
      const std::string& key = keep.emplace_back(names[pick]);
      ASSERT_EQ(node.entryFor(position, key), doc->get(key)) << "walk " << walk << " position "
                                                              << position << " key " << key;
    }
  }
}

// Walks of source hashes, some repeating a key and some with walks nested
// in them, as a transform that applies itself at every level makes: each
// answer of the kept keys against the hash's own and the transform's own.
TEST(TransformNodeEntries, TakenKeysAnswerAsTheSourceHashAndTheTransform) {
  Arena arena;
  const Yaml_Element* doc =
      loadYaml("KESP", "--- !KESP\na: x\nbb: y\nab: z\nkes-item: w\nname: n\n", arena);
  YamlLangRunner runner(nullptr, doc);
  TransformNodeIndex index(runner, nullptr);
  const TransformNode& node = index.of(doc);
  const std::string_view names[] = {"a",    "bb",  "ab", "ba",    "b", "kes-item",
                                    "name", "nam", "",   "names", "x"};
  static const Yaml_Scalar kValue("v");
  std::mt19937 random(15);
  std::deque<std::string> keep;
  // Half of them the same keys in the same order, the others drawn from a
  // few, which often repeat one or come in another order; a few hashes
  // wider than the positions kept. Some hand over the very key array an
  // earlier hash has, as records loaded with shared keys do.
  std::vector<Yaml_Keys> arrays;
  auto sourceHash = [&]() -> const Yaml_Hash* {
    if (!arrays.empty() && random() % 3 == 0) {
      const Yaml_Keys keys = arrays[random() % arrays.size()];
      const std::vector<const Yaml_Element*> values(keys.size(), &kValue);
      return arena.make<Yaml_Hash>(keys, arena.copyArray<const Yaml_Element*>(values),
                                   arena.resource());
    }
    const bool wide = random() % 16 == 0;
    const std::size_t length = wide ? 60 + random() % 20 : random() % 5;
    const bool usual = random() % 2 == 0;
    std::vector<std::string_view> keys;
    for (std::size_t position = 0; position < length; ++position) {
      std::string key = usual ? std::string(names[position % 5]) : std::string(names[random() % 4]);
      if (wide && position >= 4 && random() % 10 != 0) key += std::to_string(position);
      keys.push_back(keep.emplace_back(std::move(key)));
    }
    const Yaml_Keys copied = arena.copyArray<std::string_view>(keys);
    if (arrays.size() < 8) arrays.push_back(copied);
    else arrays[random() % arrays.size()] = copied;
    const std::vector<const Yaml_Element*> values(keys.size(), &kValue);
    return arena.make<Yaml_Hash>(copied, arena.copyArray<const Yaml_Element*>(values),
                                 arena.resource());
  };
  int repeated = 0;
  std::function<void(int)> walk = [&](int depth) {
    const Yaml_Hash* source = sourceHash();
    const Yaml_Keys keys = source->getKeys();
    bool distinct = true;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) distinct = distinct && keys[i] != keys[j];
    }
    ASSERT_EQ(node.takeKeys(*source), distinct) << "keys " << keys.size();
    if (!distinct) {
      ++repeated;
      return;
    }
    const KeyWalk entries(node, keys);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (depth < 3 && random() % 4 == 0) walk(depth + 1);
      ASSERT_EQ(entries.at(i).entry, doc->get(keys[i])) << "position " << i << " key " << keys[i];
    }
  };
  for (int n = 0; n < 5000; ++n) walk(0);
  EXPECT_GT(repeated, 100);  // the repeats were drawn, not only distinct keys
}

TEST(TransformNodeEntries, SameKeyIsEqualityAtEveryLength) {
  for (std::size_t length = 0; length <= 24; ++length) {
    std::string a(length, 'k');
    for (std::size_t i = 0; i < length; ++i) a[i] = static_cast<char>('a' + i);
    const std::string copy = a;
    EXPECT_TRUE(TransformNode::sameKey(a, copy)) << length;
    EXPECT_FALSE(TransformNode::sameKey(a, copy + "x")) << length;
    for (std::size_t i = 0; i < length; ++i) {
      std::string other = a;
      other[i] = '#';
      EXPECT_FALSE(TransformNode::sameKey(a, other)) << length << " differing at " << i;
    }
  }
}

}  // namespace
}  // namespace kesp
