// SPDX-License-Identifier: MIT
// Transform runs over inputs too big to keep as files, generated here: a
// source nested a million levels, hashes of 100,000 keys in the order that
// makes the key tables' trees chains, a 100 MB scalar and a source of only
// carriage returns. Each runs on the driver's stack, as kesp runs it.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "runner/stack_segments.h"
#include "test_util.h"
#include "transform/transformer.h"
#include "transform/walk.h"
#include "yaml/key_table.h"
#include "yaml/load.h"

namespace kesp {
namespace {

using Lines = std::vector<std::string>;

struct Output {
  Lines out;
  Lines messages;
};

// Loads both texts and runs the transform; what it wrote stays in `output`
// also when it fails.
void transform(std::string_view source, std::string_view transformText, Output& output) {
  Arena arena;
  const Yaml_Element* s = loadYaml("", source, arena);
  const Yaml_Element* t = loadYaml("KESP", transformText, arena);
  runOnNextSegment([&] {
    runTransform(
        t, s, [&](std::string_view line) { output.out.emplace_back(line); },
        [&](std::string_view line) { output.messages.emplace_back(line); });
  });
}

TEST(DeepTransforms, AMillionLevelsStopAtTheNestingLimitOrAreNotWalked) {
  std::string source;
  source.reserve(3 * 1000000 + 2);
  for (int i = 0; i < 1000000; ++i) source += "a: ";
  source += "x\n";
  // Walking every level needs more walk steps than the limit allows.
  const std::string_view walkAll = "--- !KESP\nkes-any-hash:\n  kes-item:\n    kes-scalar: leaf\n";
  Output walked;
  EXPECT_THROW_MSG(transform(source, walkAll, walked), YamlTransformError,
                   "transform nesting limit of 1000000 exceeded.");
  EXPECT_TRUE(walked.out.empty());
  EXPECT_TRUE(walked.messages.empty());
  // A transform that does not descend reads the same source to its end.
  Output shallow;
  transform(source, "--- !KESP\nkes-head: begin\nkes-hash: done\n", shallow);
  EXPECT_EQ(shallow.out, (Lines{"begin", "done"}));
  EXPECT_TRUE(shallow.messages.empty());
}

TEST(DeepTransforms, WarningsWithoutAMessageDeepInARecursion) {
  // Each level warns without "msg", which no caller binds: the lookup fails
  // only after asking every context on the chain, and must not take time in
  // proportion to the depth for it.
  constexpr int kDepth = 200000;
  const std::string transformText = "--- !KESP\n"
                                    "kes-hash:\n  kes-item:\n    - @rec:\n        n: 1\n"
                                    "rec:\n"
                                    "  - @kes-warning:\n"
                                    "  - @if:\n"
                                    "      cond:\n        @nequal:\n          lhs: @n\n"
                                    "          rhs: " + std::to_string(kDepth) + "\n"
                                    "      then:\n"
                                    "        - @rec:\n            n:\n              @add:\n"
                                    "                lhs: @n\n                rhs: 1\n";
  Output output;
  transform("a: x\n", transformText, output);
  EXPECT_TRUE(output.out.empty());
  ASSERT_EQ(output.messages.size(), static_cast<std::size_t>(kDepth));
  EXPECT_EQ(output.messages.front(), "**** warning ****");
  EXPECT_EQ(output.messages.back(), "**** warning ****");
}

// Keys of four name characters whose table hash (the four bytes as one
// little-endian word) rises with every key: assigned in this order, each of
// the ten buckets' trees is a chain of higher children; in the reverse
// order, a chain of lower ones.
std::vector<std::string> risingHashKeys(std::size_t n) {
  static constexpr std::string_view kChars =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::vector<std::string> keys;
  keys.reserve(n);
  for (char b3 : kChars) {
    for (char b2 : kChars) {
      for (char b1 : kChars) {
        for (char b0 : kChars) {
          if (keys.size() == n) return keys;
          keys.push_back({b0, b1, b2, b3});
        }
      }
    }
  }
  return keys;
}

TEST(DeepTransforms, HashesOfAHundredThousandKeysInChainOrder) {
  const std::vector<std::string> keys = risingHashKeys(100000);
  for (std::size_t i = 1; i < keys.size(); ++i) {
    ASSERT_LT(keyTableHash(keys[i - 1]), keyTableHash(keys[i])) << keys[i];
  }
  // The source's keys in rising order, the transform's per-key entries in
  // falling order; every entry writes its key and the source value.
  std::string source, gen = "--- !KESP\nkes-hash:\n";
  for (const std::string& key : keys) source += key + ": " + key + "\n";
  for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
    gen += "  " + *key + ":\n    - " + *key + "=\n    - @kes-value: x\n";
  }
  Output run;
  transform(source, gen, run);
  ASSERT_EQ(run.out.size(), keys.size());
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (run.out[i] != keys[i] + "=" + keys[i]) ++wrong;
  }
  EXPECT_EQ(wrong, 0u);
}

TEST(DeepTransforms, AHundredMegabyteScalarIsOneLine) {
  const std::size_t size = std::size_t(100) << 20;
  std::string source = "big: ";
  source.append(size, 'x');
  source += "\nsmall: y\n";
  Output run;
  transform(source, "--- !KESP\nkes-hash:\n  kes-item:\n    @kes-value: x\n", run);
  ASSERT_EQ(run.out.size(), 2u);
  EXPECT_EQ(run.out[0].size(), size);
  EXPECT_EQ(run.out[0].find_first_not_of('x'), std::string::npos);
  EXPECT_EQ(run.out[1], "y");
}

TEST(DeepTransforms, ASourceOfOnlyCarriageReturnsIsAnEmptyScalar) {
  const std::string source(std::size_t(64) << 20, '\r');
  Output run;
  transform(source, "--- !KESP\nkes-head: head\nkes-scalar:\n  - [\n  - @kes-value: x\n  - ]\n", run);
  EXPECT_EQ(run.out, (Lines{"head", "[]"}));
}

}  // namespace
}  // namespace kesp
