// The stack segments: reserving one, running work on it in a thread of its
// own, and handing back what the work threw.
#include "runner/large_stack.h"

#include <pthread.h>
#include <sys/mman.h>

#include <exception>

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

struct Segment {
  const std::function<void()>* work;
  const char* top;
  std::exception_ptr failure;
};

void* runSegment(void* arg) {
  auto* segment = static_cast<Segment*>(arg);
  stack_detail::segmentLimit = segment->top - kSegmentSafeBytes;
  try {
    (*segment->work)();
  } catch (...) {
    segment->failure = std::current_exception();
  }
  return nullptr;
}

}  // namespace

std::size_t stackSegmentBytes() { return kSegmentBytes; }

void runWithLargeStack(const std::function<void()>& work) {
  // Reserved, not committed: pages cost memory only once touched.
  void* stack = mmap(nullptr, kSegmentBytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) throw Error("not enough memory");
  // The lowest pages stay inaccessible, so an overflow faults instead of
  // writing into whatever lies below.
  mprotect(stack, kGuardBytes, PROT_NONE);

  Segment segment{&work, static_cast<const char*>(stack) + kSegmentBytes, nullptr};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, stack, kSegmentBytes);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, runSegment, &segment);
  pthread_attr_destroy(&attr);
  if (rc == 0) pthread_join(thread, nullptr);
  munmap(stack, kSegmentBytes);
  if (rc != 0) throw Error("not enough memory");
  if (segment.failure) std::rethrow_exception(segment.failure);
}

}  // namespace kesp
