// SPDX-License-Identifier: MIT
// The arena hands its chunks out in steps as their pages are faulted in:
// blocks on both sides of every step, and blocks with chunks of their own,
// must keep what was written into them and never overlap.
#include "yaml/arena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kesp {
namespace {

// A byte that differs between neighbouring blocks and along each block.
char patternByte(std::size_t block, std::size_t at) { return char((block * 131 + at) % 251); }

TEST(Arena, BlocksAcrossManyHugePagesKeepTheirBytesAndNeverOverlap) {
  Arena arena;
  // Sizes that do not divide 2 MiB, so blocks straddle every boundary where
  // the arena faults in its next huge page; now and then a block too big
  // for the current chunk, which gets a chunk of its own.
  std::vector<std::pair<char*, std::size_t>> blocks;
  std::size_t total = 0;
  for (std::size_t i = 0; total < (std::size_t(200) << 20); ++i) {
    const std::size_t size = i % 97 == 0 ? (std::size_t(5) << 20) + i : 1000 + (i * 7919) % 60000;
    char* p = arena.allocateText(size);
    for (std::size_t at = 0; at < size; at += 509) p[at] = patternByte(i, at);
    p[size - 1] = patternByte(i, size - 1);
    blocks.emplace_back(p, size);
    total += size;
  }
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const auto [p, size] = blocks[i];
    for (std::size_t at = 0; at < size; at += 509) ASSERT_EQ(p[at], patternByte(i, at)) << i;
    ASSERT_EQ(p[size - 1], patternByte(i, size - 1)) << i;
  }
  std::sort(blocks.begin(), blocks.end());
  for (std::size_t i = 1; i < blocks.size(); ++i) {
    ASSERT_LE(blocks[i - 1].first + blocks[i - 1].second, blocks[i].first);
  }
}

TEST(Arena, ObjectsAreAlignedOnBothSidesOfEachStep) {
  Arena arena;
  for (int i = 0; i < 400000; ++i) {
    arena.allocateText(std::size_t(1 + i % 13));  // leaves the bump pointer unaligned
    auto* d = arena.make<double>(i);
    auto* w = arena.make<std::max_align_t>();
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(d) % alignof(double), 0u);
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(w) % alignof(std::max_align_t), 0u);
    ASSERT_EQ(*d, double(i));
  }
}

}  // namespace
}  // namespace kesp
