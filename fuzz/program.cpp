// SPDX-License-Identifier: MIT
// A whole program run: whatever the document, "main" runs to a result or
// ends with one of kesp's exceptions; output and steps are budgeted, since
// programs may legitimately print without end or run for very long.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "runner/fuzz_budget.h"
#include "runner/runner.h"
#include "runner/stack_segments.h"
#include "yaml/arena.h"
#include "yaml/load.h"

namespace {
constexpr std::uint64_t kSteps = 5000;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kesp;
  using namespace kesp::fuzz;
  Arena arena;
  onlyKespExceptions([&] {
    // Any type tag: the tag check belongs to the reader's target.
    const Yaml_Element* root = loadYaml("", asText(data, size), arena);
    BudgetSink output;
    fuzzStepBudget = kSteps;
    runOnNextSegment([&] {
      YamlLangRunner runner(nullptr, root);
      runner.setOutput([&](std::string_view text) { output(text); });
      const Yaml_Element* result = runner.callMethod("@main");
      FUZZ_CHECK(result != nullptr);
      FUZZ_CHECK(result->isHash() || result->isList() || result->isScalar());
    });
  });
  return 0;
}
