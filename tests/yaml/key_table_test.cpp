#include "yaml/key_table.h"

#include <gtest/gtest.h>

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
// and destroying such chains must not depend on the call stack.
std::string keyFor(std::uint32_t i) {
  std::string key(4, '\0');
  for (int b = 0; b < 4; ++b) key[b] = static_cast<char>(i >> (8 * b));
  return key;
}

TEST(KeyTable, DegenerateChainsOfOneHundredThousandKeys) {
  // 100,000 keys: 50,000 inserted ascending (ten higher chains of 5,000) and
  // 50,000 descending (ten lower chains). Building a chain costs its length
  // squared, so this is as long as a quick test can afford.
  constexpr std::uint32_t kKeys = 100000;
  constexpr std::uint32_t kHalf = kKeys / 2;
  std::vector<std::string> keys;
  keys.reserve(kKeys);
  for (std::uint32_t i = 0; i < kKeys; ++i) keys.push_back(keyFor(i));

  for (const bool ascending : {true, false}) {
    SCOPED_TRACE(ascending ? "higher chains" : "lower chains");
    // Ascending takes keys 0 .. 49999, descending 99999 down to 50000.
    auto keyAt = [&](std::uint32_t j) { return ascending ? j : kKeys - 1 - j; };
    KeyTable<int> table;
    for (std::uint32_t j = 0; j < kHalf; ++j) table.assign(keys[keyAt(j)], static_cast<int>(keyAt(j)));
    ASSERT_EQ(table.count(), kHalf);
    // Bucket by bucket, each chain from its root downwards.
    std::vector<std::uint32_t> expected;
    for (std::uint32_t bucket = 0; bucket < 10; ++bucket) {
      for (std::uint32_t j = 0; j < kHalf; ++j) {
        if (keyAt(j) % 10 == bucket) expected.push_back(keyAt(j));
      }
    }
    std::vector<std::uint32_t> visited;
    visited.reserve(kHalf);
    table.forEach([&](std::string_view key, const int& value) {
      EXPECT_EQ(key, keys[static_cast<std::uint32_t>(value)]);
      visited.push_back(static_cast<std::uint32_t>(value));
      return true;
    });
    EXPECT_EQ(visited, expected);
    // The deepest entry of bucket 9, then misses that walk a whole chain of
    // bucket 0 (0xFFFFFFFA is below every key there as a signed difference).
    const std::uint32_t deepest = keyAt(kHalf - 1);
    ASSERT_NE(table.find(keys[deepest]), nullptr);
    EXPECT_EQ(*table.find(keys[deepest]), static_cast<int>(deepest));
    EXPECT_EQ(table.find(keyFor(ascending ? kKeys + 10 : 0xFFFFFFFAu)), nullptr);
  }
}

}  // namespace
}  // namespace kesp
