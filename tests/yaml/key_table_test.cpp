// SPDX-License-Identifier: MIT
#include "yaml/key_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory_resource>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kesp {
namespace {

using namespace std::literals;

std::vector<std::string> order(const KeyTable<int>& table) {
  std::vector<std::string> keys;
  table.forEach([&](std::string_view key, const int&) {
    keys.emplace_back(key);
    return true;
  });
  return keys;
}

std::vector<std::string> strings(std::initializer_list<const char*> list) {
  return {list.begin(), list.end()};
}

TEST(KeyTable, HashOfWordsAndTails) {
  struct Case {
    std::string key;
    std::uint32_t hash;
  };
  const Case cases[] = {
      {"", 0},
      {"a", 97},
      {"id", 105 + 256 * 100},
      {"abc", 256 * 97 + 65536 * 98 + 99},  // the 3-byte tail weighs its bytes differently
      {"name", 0x656d616e},
      {"namea", 0x656d616eu * 9 + 97},
      {"nameid", 0x656d616eu * 9 + 105 + 256 * 100},
      {"nameabc", 0x656d616eu * 9 + 256 * 97 + 65536 * 98 + 99},
      {"\xff\xff\xff\xff\xff"s, 0xffffffffu * 9 + 255},  // wraps modulo 2^32
      {"\0\0\0\0\x01"s, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(keyTableHash(c.key), c.hash);
  }
  // The whole 32-bit word is mixed in before the next one is added.
  EXPECT_EQ(keyTableHash("namename"), 0x656d616eu * 9 + 0x656d616eu);
}

TEST(KeyTable, WorkedExampleOrder) {
  KeyTable<int> table;
  table.assign("name", 1);
  table.assign("type", 2);
  table.assign("id", 3);
  EXPECT_EQ(order(table), strings({"type", "name", "id"}));

  KeyTable<int> ak;
  ak.assign("a", 1);
  ak.assign("k", 2);
  EXPECT_EQ(order(ak), strings({"a", "k"}));
  KeyTable<int> ka;
  ka.assign("k", 1);
  ka.assign("a", 2);
  EXPECT_EQ(order(ka), strings({"k", "a"}));
}

TEST(KeyTable, IterationVisitsNodeThenHigherThenLower) {
  // One-byte keys whose codes end in 7 all land in bucket 7; inserted in this
  // order they form  M -> lower 9 (lower /, higher C), higher a (lower W,
  // higher k).
  KeyTable<int> table;
  for (const char* key : {"M", "9", "a", "/", "C", "W", "k"}) table.assign(key, 0);
  EXPECT_EQ(order(table), strings({"M", "a", "k", "W", "9", "C", "/"}));

  // Equal hashes fall back to the bytes: "a" and "a\0" both hash to 97 and
  // the prefix sorts lower; "\x01\0\0" and "\0\x01" both hash to 256.
  // The table keeps views of its keys: literals outlive it.
  KeyTable<int> same;
  same.assign("a\0"sv, 1);
  same.assign("a", 2);
  same.assign("\x01\0\0"sv, 3);
  same.assign("\0\x01"sv, 4);
  same.assign("\x61\0"sv, 5);  // the key "a\0" again
  EXPECT_EQ(same.count(), 4u);
  EXPECT_EQ(order(same), (std::vector<std::string>{"\x01\0\0"s, "\0\x01"s, "a\0"s, "a"}));
  EXPECT_EQ(*same.find("a\0"s), 5);
}

TEST(KeyTable, CompareOrdersByHashThenBytes) {
  // A hash difference is read as signed 32 bits: 0 is above 0x80000001.
  EXPECT_GT(keyTableCompare(0, "", 0x80000001u, "x"), 0);
  EXPECT_LT(keyTableCompare(1, "x", 2, "a"), 0);
  EXPECT_LT(keyTableCompare(5, "ab", 5, "abc"), 0);
  EXPECT_GT(keyTableCompare(5, "b", 5, "abc"), 0);
  EXPECT_GT(keyTableCompare(5, "\x80"s, 5, "\x7f"s), 0);  // bytes compare unsigned
  EXPECT_EQ(keyTableCompare(5, "ab", 5, "ab"), 0);
}

TEST(KeyTable, AssignReplacesInPlace) {
  KeyTable<int> table;
  table.assign("k", 1);
  table.assign("a", 2);
  table.assign("u", 3);
  const auto before = order(table);
  table.assign("k", 10);  // the root of bucket 7
  table.assign("u", 30);
  EXPECT_EQ(table.count(), 3u);
  EXPECT_EQ(order(table), before);
  ASSERT_NE(table.find("k"), nullptr);
  EXPECT_EQ(*table.find("k"), 10);
  EXPECT_EQ(*table.find("a"), 2);
  EXPECT_EQ(*table.find("u"), 30);
}

TEST(KeyTable, FindAndCount) {
  KeyTable<int> table;
  EXPECT_EQ(table.find("a"), nullptr);  // no buckets yet
  EXPECT_EQ(table.count(), 0u);
  EXPECT_TRUE(order(table).empty());
  table.assign("", 5);
  table.assign("a", 6);
  EXPECT_EQ(table.count(), 2u);
  ASSERT_NE(table.find(""), nullptr);
  EXPECT_EQ(*table.find(""), 5);
  EXPECT_EQ(table.find("k"), nullptr);  // same bucket as "a", absent
  EXPECT_EQ(table.find("a\0"s), nullptr);
  EXPECT_EQ(table.count(), 2u);  // find never inserts
  // The table keeps the key's bytes by reference: equal keys from another
  // buffer find the entry.
  const std::string copy = "a";
  EXPECT_EQ(*table.find(copy), 6);
}

TEST(KeyTable, ForEachStopsWhenAsked) {
  KeyTable<int> table;
  for (const char* key : {"name", "type", "id"}) table.assign(key, 0);
  std::vector<std::string> seen;
  const bool finished = table.forEach([&](std::string_view key, const int&) {
    seen.emplace_back(key);
    return seen.size() < 2;
  });
  EXPECT_FALSE(finished);
  EXPECT_EQ(seen, strings({"type", "name"}));
}

TEST(KeyTable, EntriesComeFromTheGivenResource) {
  std::pmr::monotonic_buffer_resource pool;
  KeyTable<int> table(&pool);
  table.assign("a", 1);
  KeyTable<int> moved(std::move(table));
  EXPECT_EQ(table.count(), 0u);
  EXPECT_EQ(table.find("a"), nullptr);
  EXPECT_EQ(moved.count(), 1u);
  EXPECT_EQ(*moved.find("a"), 1);
}

// Four-byte keys hash to the little-endian number they spell, so keys 0, 1,
// 2, ... inserted in order make every bucket one long chain of higher
// children (and in reverse order one of lower children). Walking, iterating
// and destroying such chains must not depend on the call stack, and building
// them must not cost the square of their length.
std::string keyFor(std::uint32_t i) {
  std::string key(4, '\0');
  for (int b = 0; b < 4; ++b) key[b] = static_cast<char>(i >> (8 * b));
  return key;
}

// The plain unbalanced tree, built the obvious way: the table must keep
// exactly its shapes, whatever it does to get there faster.
class ReferenceTree {
 public:
  void assign(std::string_view key) {
    std::uint32_t h = keyTableHash(key);
    int* link = &roots_[h % 10];
    while (*link >= 0) {
      Node& n = nodes_[static_cast<std::size_t>(*link)];
      int c = keyTableCompare(h, key, n.hash, n.key);
      if (c == 0) return;
      link = c < 0 ? &n.lower : &n.higher;
    }
    *link = static_cast<int>(nodes_.size());
    nodes_.push_back({key, h, -1, -1});
  }
  std::vector<std::string> order() const {
    std::vector<std::string> keys;
    std::vector<int> pending;
    for (int root : roots_) {
      if (root >= 0) pending.push_back(root);
      while (!pending.empty()) {
        const Node& n = nodes_[static_cast<std::size_t>(pending.back())];
        pending.pop_back();
        keys.emplace_back(n.key);
        if (n.lower >= 0) pending.push_back(n.lower);
        if (n.higher >= 0) pending.push_back(n.higher);
      }
    }
    return keys;
  }

 private:
  struct Node {
    std::string_view key;
    std::uint32_t hash;
    int lower, higher;
  };
  int roots_[10] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  std::vector<Node> nodes_;
};

TEST(KeyTable, KeepsThePlainTreeShapesOfLongChains) {
  // Orders that degenerate the trees in different ways, long enough that
  // the table stops walking them one node at a time.
  constexpr std::uint32_t kKeys = 20000;
  std::vector<std::uint32_t> ascending(kKeys), descending(kKeys), zigzag, sawtooth, scattered;
  for (std::uint32_t i = 0; i < kKeys; ++i) {
    ascending[i] = i * 7919;
    descending[i] = 0xFFFFFFFFu - i * 104729;
  }
  for (std::uint32_t i = 0; i < kKeys / 2; ++i) {
    zigzag.push_back(i);
    zigzag.push_back(0xF0000000u - i);
  }
  for (std::uint32_t i = 0; i < kKeys; ++i) sawtooth.push_back((i % 500) * 1000003u + i / 500);
  std::uint32_t x = 12345;
  for (std::uint32_t i = 0; i < kKeys; ++i) {
    x = x * 1664525u + 1013904223u;
    // Runs of ascending keys from random starting points, across the
    // wrap-around of the 32-bit hash circle.
    scattered.push_back(i % 64 == 0 ? x : scattered.back() + 10);
  }
  const std::pair<const char*, const std::vector<std::uint32_t>*> orders[] = {
      {"ascending", &ascending}, {"descending", &descending}, {"zigzag", &zigzag},
      {"sawtooth", &sawtooth},   {"scattered", &scattered},
  };
  for (const auto& [name, words] : orders) {
    SCOPED_TRACE(name);
    std::vector<std::string> keys;
    keys.reserve(words->size() + 1);
    for (std::uint32_t w : *words) keys.push_back(keyFor(w));
    keys.push_back(keys.front());  // a repeated key replaces, whatever the path
    KeyTable<int> table;
    ReferenceTree reference;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      table.assign(keys[i], static_cast<int>(i));
      reference.assign(keys[i]);
    }
    EXPECT_EQ(order(table), reference.order());
    EXPECT_EQ(table.count(), reference.order().size());
    for (std::size_t i = 1; i < keys.size(); i += 997) {
      ASSERT_NE(table.find(keys[i]), nullptr);
      EXPECT_EQ(*table.find(keys[i]), static_cast<int>(i));
    }
    EXPECT_EQ(*table.find(keys.front()), static_cast<int>(keys.size() - 1));
    EXPECT_EQ(table.find(keyFor(words->front() + 1)) == nullptr,
              std::find(words->begin(), words->end(), words->front() + 1) == words->end());
  }
}

TEST(KeyTable, DegenerateChainsOfAMillionKeys) {
  // One table of a million keys in ascending hash order: ten chains of
  // 100,000 higher children each.
  constexpr std::uint32_t kKeys = 1000000;
  std::vector<std::string> keys;
  keys.reserve(kKeys);
  for (std::uint32_t i = 0; i < kKeys; ++i) keys.push_back(keyFor(i));
  KeyTable<int> table;
  for (std::uint32_t i = 0; i < kKeys; ++i) table.assign(keys[i], static_cast<int>(i));
  ASSERT_EQ(table.count(), kKeys);
  // Bucket by bucket, each chain from its root downwards.
  std::uint32_t expected = 0, bucket = 0, visited = 0;
  bool inOrder = true;
  table.forEach([&](std::string_view key, const int& value) {
    inOrder = inOrder && key == keys[expected] && value == static_cast<int>(expected);
    ++visited;
    expected += 10;
    if (expected >= kKeys) expected = ++bucket;
    return true;
  });
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(visited, kKeys);
  ASSERT_NE(table.find(keys[kKeys - 1]), nullptr);
  EXPECT_EQ(*table.find(keys[kKeys - 1]), static_cast<int>(kKeys - 1));
  // 0xFFFFFFFA is below every key of bucket 0 as a signed difference.
  EXPECT_EQ(table.find(keyFor(0xFFFFFFFAu)), nullptr);
  EXPECT_EQ(table.find(keyFor(kKeys + 10)), nullptr);
}

}  // namespace
}  // namespace kesp
