// SPDX-License-Identifier: MIT
// What every fuzz target shares: checks that abort with a message, the rule
// that only kesp's own exceptions may end an input, and the budgets that
// stop runs which are legitimate but would never end in fuzzing time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "yaml/error.h"

namespace kesp::fuzz {

[[noreturn]] inline void fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, file, line);
  std::abort();
}

#define FUZZ_CHECK(condition)                                          \
  do {                                                                 \
    if (!(condition)) ::kesp::fuzz::fail(#condition, __FILE__, __LINE__); \
  } while (false)

/// Runs work; a kesp::Exception ends the input as the driver would, any
/// other exception is a fault and aborts.
template <class Work>
void onlyKespExceptions(Work&& work) {
  try {
    work();
  } catch (const Exception&) {
  } catch (const std::exception& e) {
    std::fprintf(stderr, "foreign exception escaped: %s\n", e.what());
    std::abort();
  } catch (...) {
    std::fprintf(stderr, "foreign exception escaped\n");
    std::abort();
  }
}

/// onlyKespExceptions(work), and the message of the kesp exception that
/// ended it; empty when none did.
template <class Work>
std::string kespFailureOf(Work&& work) {
  std::string failure;
  onlyKespExceptions([&] {
    try {
      work();
    } catch (const Exception& e) {
      failure = e.getMessage();
      throw;
    }
  });
  return failure;
}

/// An output sink that counts and, past its budget, fails the run with a
/// kesp exception: output without end is legitimate, not a fault.
class BudgetSink {
 public:
  static constexpr std::size_t kMaxLines = 20000;
  static constexpr std::size_t kMaxBytes = std::size_t(8) << 20;

  void operator()(std::string_view text) {
    ++lines;
    bytes += text.size();
    if (lines > kMaxLines || bytes > kMaxBytes) throw Exception("output budget exhausted.");
  }

  std::size_t lines = 0;
  std::size_t bytes = 0;
};

/// Whether view lies inside [data, data + size) (an empty view anywhere
/// inside or just past the end, or a null empty view, counts as inside).
inline bool within(std::string_view view, const char* data, std::size_t size) {
  if (view.empty()) {
    return view.data() == nullptr || (view.data() >= data && view.data() <= data + size);
  }
  return view.data() >= data && view.data() + view.size() <= data + size;
}

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

/// Splits at the first occurrence of separator; false when there is none.
inline bool splitAt(std::string_view text, std::string_view separator, std::string_view& first,
                    std::string_view& second) {
  const std::size_t at = text.find(separator);
  if (at == std::string_view::npos) return false;
  first = text.substr(0, at);
  second = text.substr(at + separator.size());
  return true;
}

}  // namespace kesp::fuzz
