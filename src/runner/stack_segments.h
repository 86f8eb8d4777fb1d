// SPDX-License-Identifier: MIT
// Stack segments: deep recursion in programs and transforms runs on a chain
// of stack segments. When the current segment is used past a safe depth,
// the work continues on the next segment: the thread switches its context
// onto that segment, and back once the work is done, so a run stays on
// the thread that started it. A segment stays for the rest of the run, so
// crossing the same boundary again costs two switches and nothing more.
// Bounded segments keep every unwinding of an exception short, which
// AddressSanitizer needs, and cost address space only as deep as a run
// really goes.
#pragma once

#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>

namespace kesp {

/// Bytes reserved for each stack segment.
std::size_t segmentBytes();

/// Runs work on the next stack segment and rethrows whatever it threw; the
/// driver starts every run so. Called where no segment is in use, it ends
/// the segments it used before it returns. Error "not enough memory" when
/// no segment can be had.
void runOnNextSegment(const std::function<void()>& work);

namespace stack_detail {
// The lowest address the current segment may use before work moves on to
// the next; null on a thread's own stack.
extern thread_local const char* segmentLimit;
}  // namespace stack_detail

/// Whether the current segment is used past its safe depth.
inline bool segmentIsDeep() {
  const char* here = static_cast<const char*>(__builtin_frame_address(0));
  return here < stack_detail::segmentLimit;
}

/// work(), on the next segment when the current one is deep. Every cycle of
/// recursion that input can drive calls this once per turn.
template <class Work>
decltype(auto) runOnNextSegmentIfDeep(Work&& work) {
  if (!segmentIsDeep()) return std::forward<Work>(work)();
  using Result = decltype(work());
  if constexpr (std::is_void_v<Result>) {
    runOnNextSegment([&] { work(); });
  } else {
    Result result{};
    runOnNextSegment([&] { result = work(); });
    return result;
  }
}

}  // namespace kesp
