// SPDX-License-Identifier: MIT
// A whole program run: whatever the document, "main" runs to a result or
// ends with one of kesp's exceptions; output and steps are budgeted, since
// programs may legitimately print without end or run for very long. A
// tree whose hashes share their keys runs as the plain tree does.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "runner/fuzz_budget.h"
#include "runner/runner.h"
#include "runner/stack_segments.h"
#include "yaml/arena.h"
#include "yaml/load.h"

namespace {
constexpr std::uint64_t kSteps = 5000;

// What a run printed and how it ended.
struct Outcome {
  std::string output, failure;
  bool operator==(const Outcome&) const = default;
};

// The run as kesp makes it; `shareKeys` as the tree is loaded. kesp shares
// keys; the other way is the plain tree, for comparison.
Outcome runProgram(std::string_view text, bool shareKeys) {
  using namespace kesp;
  using namespace kesp::fuzz;
  Outcome outcome;
  Arena arena;
  outcome.failure = kespFailureOf([&] {
    // Any type tag: the tag check belongs to the reader's target.
    const Yaml_Element* root = loadYaml("", text, arena, {.shareKeys = shareKeys});
    BudgetSink output;
    fuzzStepBudget = kSteps;
    runOnNextSegment([&] {
      YamlLangRunner runner(nullptr, root);
      runner.setOutput([&](std::string_view printed) {
        output(printed);
        outcome.output.append(printed).push_back('\n');
      });
      const Yaml_Element* result = runner.callMethod("@main");
      FUZZ_CHECK(result != nullptr);
      FUZZ_CHECK(result->isHash() || result->isList() || result->isScalar());
    });
  });
  return outcome;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kesp::fuzz;
  const std::string_view text = asText(data, size);
  const Outcome shared = runProgram(text, true);
  FUZZ_CHECK(shared == runProgram(text, false));
  return 0;
}
