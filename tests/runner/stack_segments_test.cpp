// SPDX-License-Identifier: MIT
// The stack segments on their own: work moved on to the next segment runs
// there and gives back its result or its failure, a segment is kept for
// the next crossing from the same place, signals reach their handlers on a
// segment, and a run gives back every segment it used.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "runner/stack_segments.h"
#include "test_util.h"
#include "yaml/error.h"

namespace kesp {
namespace {

std::uintptr_t frameAddress() {
  return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
}

std::uintptr_t distance(std::uintptr_t a, std::uintptr_t b) { return a > b ? a - b : b - a; }

bool isMapped(std::uintptr_t address) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  return msync(reinterpret_cast<void*>(address & ~(page - 1)), page, MS_ASYNC) == 0 ||
         errno != ENOMEM;
}

// Moves on to the next segment until `levels` levels run, one a segment,
// noting where each level's frame lies; the innermost throws.
[[gnu::noinline]] void nest(int level, int levels, std::vector<std::uintptr_t>& frames) {
  frames.push_back(frameAddress());
  if (level == levels) throw Error("level " + std::to_string(level));
  runOnNextSegment([&] { nest(level + 1, levels, frames); });
}

TEST(StackSegments, EachLevelRunsOnASegmentKeptForTheNextCrossingAndGivenBackAtTheEnd) {
  for (const int levels : {1, 3, 6}) {
    SCOPED_TRACE("levels " + std::to_string(levels));
    std::vector<std::uintptr_t> firstTurn;
    std::vector<std::uintptr_t> secondTurn;
    runOnNextSegment([&] {
      for (auto* frames : {&firstTurn, &secondTurn}) {
        EXPECT_THROW_MSG(nest(1, levels, *frames), Error, "level " + std::to_string(levels));
      }
      for (const std::uintptr_t frame : firstTurn) EXPECT_TRUE(isMapped(frame));
    });
    ASSERT_EQ(firstTurn.size(), std::size_t(levels));
    // The same path to each level meets the same segment again.
    EXPECT_EQ(secondTurn, firstTurn);
    // Each level starts near the top of a segment of its own.
    for (std::size_t i = 0; i < firstTurn.size(); ++i) {
      for (std::size_t j = i + 1; j < firstTurn.size(); ++j) {
        EXPECT_GE(distance(firstTurn[i], firstTurn[j]), segmentBytes() / 2) << i << " " << j;
      }
    }
    for (const std::uintptr_t frame : firstTurn) EXPECT_FALSE(isMapped(frame));
  }
}

// Sums 1..n by a recursion of 2 KiB frames, moving on to the next segment
// where the current one is deep; throws at the bottom if asked to.
std::uint64_t sumTo(std::uint64_t n, bool failAtBottom, int& crossings) {
  volatile char pad[2048];
  pad[n % sizeof pad] = 1;  // the frame keeps its size
  if (n == 0) {
    if (failAtBottom) throw Error("bottom");
    return 0;
  }
  if (segmentIsDeep()) ++crossings;
  const std::uint64_t rest =
      runOnNextSegmentIfDeep([&] { return sumTo(n - 1, failAtBottom, crossings); });
  return n + rest + pad[n % sizeof pad] - 1;
}

TEST(StackSegments, DeepRecursionCrossesSegmentsWithItsResultsAndItsFailure) {
  constexpr std::uint64_t kDepth = 40000;  // about 80 MiB of frames
  for (const bool failAtBottom : {false, true}) {
    SCOPED_TRACE(failAtBottom ? "failing" : "summing");
    int crossings = 0;
    std::uint64_t sum = 0;
    const auto run = [&] {
      runOnNextSegment([&] { sum = sumTo(kDepth, failAtBottom, crossings); });
    };
    if (failAtBottom) {
      EXPECT_THROW_MSG(run(), Error, "bottom");
    } else {
      run();
      EXPECT_EQ(sum, kDepth * (kDepth + 1) / 2);
    }
    EXPECT_GE(crossings, 3);
  }
}

volatile sig_atomic_t signalled = 0;
volatile std::uintptr_t handlerFrame = 0;

extern "C" void noteSignal(int) {
  signalled = 1;
  handlerFrame = frameAddress();
}

TEST(StackSegments, ASignalRaisedOnASegmentIsHandledThere) {
  struct sigaction action = {};
  struct sigaction previous = {};
  action.sa_handler = noteSignal;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
  std::uintptr_t raisedAt = 0;
  bool handledInTime = false;
  signalled = 0;
  runOnNextSegment([&] {
    runOnNextSegment([&] {
      raisedAt = frameAddress();
      raise(SIGUSR1);
      handledInTime = signalled == 1;
    });
  });
  sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_TRUE(handledInTime);
  EXPECT_LT(distance(handlerFrame, raisedAt), segmentBytes() / 2);
}

}  // namespace
}  // namespace kesp
