// SPDX-License-Identifier: MIT
// The stack segments: reserving one, switching this thread onto it and
// back, and handing back what the work threw. A segment is kept for the
// next time work moves on from the same segment, so a run that crosses one
// boundary back and forth pays for the segment once and for each crossing
// only two switches of context.
#include "runner/stack_segments.h"

#include <sys/mman.h>
#include <ucontext.h>

#include <exception>
#include <new>
#include <utility>

#include "yaml/error.h"

#if defined(__SANITIZE_ADDRESS__)
#define KESP_SEGMENT_FIBERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESP_SEGMENT_FIBERS 1
#endif
#endif
#if defined(KESP_SEGMENT_FIBERS)
#include <sanitizer/common_interface_defs.h>
#endif

namespace kesp {

namespace stack_detail {
thread_local const char* segmentLimit = nullptr;
}  // namespace stack_detail

namespace {

constexpr std::size_t kGuardBytes = 64 * 1024;

// A segment is left for the next once this much of it is used; the rest is
// headroom for the work done between two checks, and for a signal handler,
// which runs on whatever stack is current. AddressSanitizer cannot unwind
// exceptions through more than 64 MiB of one stack, and never has to.
constexpr std::size_t kSegmentBytes = std::size_t(64) << 20;
constexpr std::size_t kSegmentSafeBytes = std::size_t(24) << 20;

// A segment and its context, which waits between jobs inside
// segmentMain. The caller of a job waits in `back` until the job is done,
// so one of the two runs at a time, on one thread.
struct Segment {
  char* stack = nullptr;
  const char* limit = nullptr;  // segmentLimit while a job runs here
  ucontext_t own;
  ucontext_t back;
  const std::function<void()>* job = nullptr;
  std::exception_ptr failure;
  Segment* next = nullptr;  // the segment work moves on to from this one
  bool quit = false;
#if defined(KESP_SEGMENT_FIBERS)
  // AddressSanitizer is told which stack each switch goes to.
  void* fakeStack = nullptr;
  const void* backBottom = nullptr;
  std::size_t backSize = 0;
#endif
};

// The segment work moves on to from this thread's own stack, and the
// segment running now (null on the thread's own stack).
thread_local Segment* firstSegment = nullptr;
thread_local Segment* currentSegment = nullptr;

// Saves the running context in `from` and resumes `to`; returns once
// something resumes `from`. AddressSanitizer's swapcontext warns on
// standard error and clears the shadow of the whole segment on every
// switch, so that build switches by getcontext and setcontext, which it
// leaves alone; the fiber hooks around each switch tell it the new stack.
void switchContext(ucontext_t& from, const ucontext_t& to) {
#if defined(KESP_SEGMENT_FIBERS)
  volatile bool resumed = false;
  getcontext(&from);
  if (!resumed) {
    resumed = true;
    setcontext(&to);
  }
#else
  swapcontext(&from, &to);
#endif
}

// From the caller into the segment, until its job is done.
void enter(Segment& segment) {
#if defined(KESP_SEGMENT_FIBERS)
  void* fakeStack = nullptr;
  __sanitizer_start_switch_fiber(&fakeStack, segment.stack, kSegmentBytes);
  switchContext(segment.back, segment.own);
  __sanitizer_finish_switch_fiber(fakeStack, nullptr, nullptr);
#else
  switchContext(segment.back, segment.own);
#endif
}

// On the segment, each time the caller has switched to it.
void arrived([[maybe_unused]] Segment& segment) {
#if defined(KESP_SEGMENT_FIBERS)
  __sanitizer_finish_switch_fiber(segment.fakeStack, &segment.backBottom, &segment.backSize);
#endif
}

// Runs each job the segment is given, until it is told to quit; then it
// returns into `back` through uc_link.
void segmentMain() {
  Segment& segment = *currentSegment;
  arrived(segment);
  while (!segment.quit) {
    try {
      (*segment.job)();
    } catch (...) {
      segment.failure = std::current_exception();
    }
#if defined(KESP_SEGMENT_FIBERS)
    __sanitizer_start_switch_fiber(&segment.fakeStack, segment.backBottom, segment.backSize);
#endif
    switchContext(segment.own, segment.back);
    arrived(segment);
  }
#if defined(KESP_SEGMENT_FIBERS)
  // Leaving for good: the sanitizer may drop what it kept for this stack.
  __sanitizer_start_switch_fiber(nullptr, segment.backBottom, segment.backSize);
#endif
}

Segment* newSegment() {
  // Reserved, not committed: pages cost memory only once touched.
  void* stack = mmap(nullptr, kSegmentBytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) throw Error("not enough memory");
  // The lowest pages stay inaccessible, so an overflow faults instead of
  // writing into whatever lies below.
  mprotect(stack, kGuardBytes, PROT_NONE);
  auto* segment = new (std::nothrow) Segment;
  if (!segment || getcontext(&segment->own) != 0) {
    delete segment;
    munmap(stack, kSegmentBytes);
    throw Error("not enough memory");
  }
  segment->stack = static_cast<char*>(stack);
  segment->limit = segment->stack + kSegmentBytes - kSegmentSafeBytes;
  segment->own.uc_stack.ss_sp = stack;
  segment->own.uc_stack.ss_size = kSegmentBytes;
  segment->own.uc_link = &segment->back;
  makecontext(&segment->own, segmentMain, 0);
  return segment;
}

// Runs the job on the segment, on this thread, and comes back.
void runJob(Segment& segment, const std::function<void()>& work) {
  Segment* const caller = currentSegment;
  const char* const callerLimit = stack_detail::segmentLimit;
  segment.job = &work;
  currentSegment = &segment;
  stack_detail::segmentLimit = segment.limit;
  enter(segment);
  currentSegment = caller;
  stack_detail::segmentLimit = callerLimit;
  segment.job = nullptr;
}

// Ends the segments from `segment` on; no job runs on any of them. Each
// leaves its loop, so that its stack holds no frame when it is unmapped.
void endSegments(Segment* segment) {
  while (segment) {
    Segment* const next = segment->next;
    segment->quit = true;
    Segment* const caller = currentSegment;
    currentSegment = segment;
    enter(*segment);
    currentSegment = caller;
    munmap(segment->stack, kSegmentBytes);
    delete segment;
    segment = next;
  }
}

}  // namespace

std::size_t segmentBytes() { return kSegmentBytes; }

void runOnNextSegment(const std::function<void()>& work) {
  // Work that starts on the thread's own stack starts a run: its segments
  // end with it, so that nothing stays behind between runs.
  const bool startsRun = currentSegment == nullptr;
  Segment*& next = startsRun ? firstSegment : currentSegment->next;
  if (!next) next = newSegment();
  Segment& segment = *next;
  runJob(segment, work);
  const std::exception_ptr failure = std::exchange(segment.failure, nullptr);
  if (startsRun) endSegments(std::exchange(firstSegment, nullptr));
  if (failure) std::rethrow_exception(failure);
}

}  // namespace kesp
