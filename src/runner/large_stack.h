// Deep documents and deep recursion in programs and transforms run on a
// stack of their own, reserved up front and touched only as deep as used.
#pragma once

#include <cstddef>
#include <functional>

namespace kesp {

/// Bytes of stack reserved for runs of the interpreter and the transform walk.
std::size_t largeStackBytes();

/// Runs work on a thread whose stack has largeStackBytes(), waits for it and
/// rethrows whatever it threw. Only one thread runs at any time.
void runWithLargeStack(const std::function<void()>& work);

}  // namespace kesp
