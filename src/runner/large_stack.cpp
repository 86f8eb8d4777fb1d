#include "runner/large_stack.h"

#include <pthread.h>
#include <sys/mman.h>

#include <exception>

#include "yaml/error.h"

namespace kesp {

namespace {

struct Work {
  const std::function<void()>* work;
  std::exception_ptr failure;
};

void* runWork(void* arg) {
  auto* w = static_cast<Work*>(arg);
  try {
    (*w->work)();
  } catch (...) {
    w->failure = std::current_exception();
  }
  return nullptr;
}

}  // namespace

std::size_t largeStackBytes() {
  // The interpreter's depth limit is what stops runaway recursion; this only
  // has to be deeper than that limit needs. Pages are reserved, not
  // committed, so the size costs address space only. Sanitizers make frames
  // several times larger.
#if defined(KESP_SANITIZED) || defined(__SANITIZE_ADDRESS__)
  return std::size_t(64) << 30;
#else
  return std::size_t(16) << 30;
#endif
}

void runWithLargeStack(const std::function<void()>& work) {
  std::size_t bytes = largeStackBytes();
  void* stack = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  // Running on a smaller stack would let a deep input crash the process
  // before the depth limits stop it, so a failed reservation is a failure.
  if (stack == MAP_FAILED) throw Error("not enough memory");
  // The lowest page stays inaccessible, so an overflow faults instead of
  // writing into whatever lies below.
  mprotect(stack, 4096, PROT_NONE);

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, stack, bytes);
  Work w{&work, nullptr};
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, runWork, &w);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    munmap(stack, bytes);
    throw Error("not enough memory");
  }
  pthread_join(thread, nullptr);
  munmap(stack, bytes);
  if (w.failure) std::rethrow_exception(w.failure);
}

}  // namespace kesp
