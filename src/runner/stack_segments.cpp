// SPDX-License-Identifier: MIT
// The stack segments: reserving one, running work on it in a thread of its
// own, and handing back what the work threw. A segment and its thread are
// kept for the next time work moves on from the same segment, so a run
// that crosses one boundary back and forth pays for the thread once.
#include "runner/stack_segments.h"

#include <pthread.h>
#include <sys/mman.h>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <utility>

#include "yaml/error.h"

namespace kesp {

namespace stack_detail {
thread_local const char* segmentLimit = nullptr;
}  // namespace stack_detail

namespace {

constexpr std::size_t kGuardBytes = 64 * 1024;

// A segment is left for a new one once this much of it is used; the rest is
// headroom for the work done between two checks. AddressSanitizer cannot
// unwind exceptions through more than 64 MiB of one stack, and never has to.
constexpr std::size_t kSegmentBytes = std::size_t(64) << 20;
constexpr std::size_t kSegmentSafeBytes = std::size_t(24) << 20;

// A segment with its thread, which waits between jobs. The thread that
// hands it a job waits until the job is done, so one of the two runs at a
// time.
struct Segment {
  void* stack = nullptr;
  pthread_t thread{};
  std::mutex mutex;
  std::condition_variable jobGiven;
  std::condition_variable jobDone;
  const std::function<void()>* job = nullptr;  // set while a job is given and not done
  bool quit = false;
  std::exception_ptr failure;
};

// The segment that work moves on to from this thread's own, once it has
// been needed.
thread_local Segment* nextSegment = nullptr;

void endSegment(Segment* segment) {
  {
    const std::lock_guard lock(segment->mutex);
    segment->quit = true;
  }
  segment->jobGiven.notify_one();
  pthread_join(segment->thread, nullptr);
  munmap(segment->stack, kSegmentBytes);
  delete segment;
}

void* runSegment(void* arg) {
  auto* segment = static_cast<Segment*>(arg);
  stack_detail::segmentLimit =
      static_cast<const char*>(segment->stack) + kSegmentBytes - kSegmentSafeBytes;
  std::unique_lock lock(segment->mutex);
  for (;;) {
    segment->jobGiven.wait(lock, [segment] { return segment->job || segment->quit; });
    if (segment->quit) break;
    lock.unlock();
    try {
      (*segment->job)();
    } catch (...) {
      segment->failure = std::current_exception();
    }
    lock.lock();
    segment->job = nullptr;
    // Woken after the unlock, the waiting thread finds the mutex free.
    lock.unlock();
    segment->jobDone.notify_one();
    lock.lock();
  }
  lock.unlock();
  // The segments below this one go with it.
  if (nextSegment) endSegment(std::exchange(nextSegment, nullptr));
  return nullptr;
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
  if (!segment) {
    munmap(stack, kSegmentBytes);
    throw Error("not enough memory");
  }
  segment->stack = stack;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, stack, kSegmentBytes);
  const int rc = pthread_create(&segment->thread, &attr, runSegment, segment);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    munmap(stack, kSegmentBytes);
    delete segment;
    throw Error("not enough memory");
  }
  return segment;
}

}  // namespace

std::size_t segmentBytes() { return kSegmentBytes; }

void runOnNextSegment(const std::function<void()>& work) {
  // A thread that is not on a segment starts a run: its segments end with
  // it, so that nothing stays behind between runs.
  const bool startsRun = stack_detail::segmentLimit == nullptr;
  if (!nextSegment) nextSegment = newSegment();
  Segment& segment = *nextSegment;
  {
    std::unique_lock lock(segment.mutex);
    segment.job = &work;
    lock.unlock();
    segment.jobGiven.notify_one();
    lock.lock();
    segment.jobDone.wait(lock, [&segment] { return !segment.job; });
  }
  const std::exception_ptr failure = std::exchange(segment.failure, nullptr);
  if (startsRun) endSegment(std::exchange(nextSegment, nullptr));
  if (failure) std::rethrow_exception(failure);
}

}  // namespace kesp
