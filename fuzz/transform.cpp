// SPDX-License-Identifier: MIT
// A whole transform run: the input is a source document and a transform
// document separated by a line "%%". Whatever the documents, the run ends
// with lines and messages or with one of kesp's exceptions, and a walk that
// ends normally leaves the saved state of the walk as it found it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "runner/fuzz_budget.h"
#include "runner/stack_segments.h"
#include "transform/walk.h"
#include "yaml/arena.h"
#include "yaml/load.h"

namespace {
constexpr std::uint64_t kSteps = 20000;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kesp;
  using namespace kesp::fuzz;
  std::string_view sourceText, transformText;
  if (!splitAt(asText(data, size), "\n%%\n", sourceText, transformText)) return 0;
  Arena arena;
  onlyKespExceptions([&] {
    // Any type tag: the tag check belongs to the reader's target.
    const Yaml_Element* source = loadYaml("", sourceText, arena);
    const Yaml_Element* transform = loadYaml("", transformText, arena);
    BudgetSink lines, messages;
    fuzzStepBudget = kSteps;
    runOnNextSegment([&] {
      YamlTransformer run(
          transform, [&](std::string_view text) { lines(text); },
          [&](std::string_view text) { messages(text); });
      run.connectRunner();
      run.applyTransform(transform, source);
      FUZZ_CHECK(run.anyHash == nullptr && run.anyList == nullptr);
      FUZZ_CHECK(run.currentKey.empty() && run.currentValue.empty());
      run.finish();
      FUZZ_CHECK(run.pendingLine.empty());
    });
  });
  return 0;
}
