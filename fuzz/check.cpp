// SPDX-License-Identifier: MIT
// kesp-check on any input: a source document and a transform document
// separated by a line "%%", or, without that line, a program. Whatever the
// documents, the check ends with its findings written in any of its forms,
// never with a crash or an exception of its own.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "check/checker.h"
#include "check/report.h"
#include "fuzz_support.h"
#include "runner/fuzz_budget.h"
#include "runner/stack_segments.h"
#include "yaml/arena.h"

namespace {
constexpr std::uint64_t kSteps = 20000;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kesp;
  using namespace kesp::fuzz;
  static std::FILE* sink = std::fopen("/dev/null", "w");
  const std::string_view text = asText(data, size);
  std::string_view sourceText, transformText;
  const bool transformMode = splitAt(text, "\n%%\n", sourceText, transformText);
  Arena arena;
  onlyKespExceptions([&] {
    // Every output form, and a small limit now and then, told by the
    // input's length so that a corpus entry always takes the same one.
    check::ReportOptions options;
    constexpr check::Format kFormats[] = {check::Format::Gnu, check::Format::Json,
                                          check::Format::Sarif};
    options.format = kFormats[size % 3];
    if (size % 5 == 0) options.maxPerClass = 1;
    check::Reporter reporter(sink, options);
    fuzzStepBudget = kSteps;
    runOnNextSegment([&] {
      if (transformMode) {
        check::checkTransform("s.yaml", sourceText, "t.kes", transformText, reporter, arena);
      } else {
        check::checkProgram("p.yaml", text, reporter, arena);
      }
    });
  });
  return 0;
}
