// SPDX-License-Identifier: MIT
// A whole transform run: the input is a source document and a transform
// document separated by a line "%%". Whatever the documents, the run ends
// with lines and messages or with one of kesp's exceptions, and a walk that
// ends normally leaves the saved state of the walk as it found it. Trees
// whose records share their keys give the same run as plain trees.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "runner/fuzz_budget.h"
#include "runner/stack_segments.h"
#include "transform/walk.h"
#include "yaml/arena.h"
#include "yaml/load.h"

namespace {
constexpr std::uint64_t kSteps = 20000;

// What a run wrote and how it ended.
struct Outcome {
  std::string lines, messages, failure;
  bool operator==(const Outcome&) const = default;
};

// The run as kesp makes it; `shareKeys` as the trees are loaded. kesp
// shares keys; the other way is the plain tree, for comparison.
Outcome runTransform(std::string_view sourceText, std::string_view transformText, bool shareKeys) {
  using namespace kesp;
  using namespace kesp::fuzz;
  Outcome outcome;
  Arena arena;
  outcome.failure = kespFailureOf([&] {
    // Any type tag: the tag check belongs to the reader's target.
    const Yaml_LoadOptions options{.shareKeys = shareKeys};
    const Yaml_Element* source = loadYaml("", sourceText, arena, options);
    const Yaml_Element* transform = loadYaml("", transformText, arena, options);
    BudgetSink lines, messages;
    fuzzStepBudget = kSteps;
    runOnNextSegment([&] {
      YamlTransformer run(
          transform,
          [&](std::string_view text) {
            lines(text);
            outcome.lines.append(text).push_back('\n');
          },
          [&](std::string_view text) {
            messages(text);
            outcome.messages.append(text).push_back('\n');
          });
      run.connectRunner();
      run.applyTransform(transform, source);
      FUZZ_CHECK(run.anyHash == nullptr && run.anyList == nullptr);
      FUZZ_CHECK(run.currentKey.empty() && run.currentValue.empty());
      run.finish();
      FUZZ_CHECK(run.pendingLine.empty());
    });
  });
  return outcome;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kesp::fuzz;
  std::string_view sourceText, transformText;
  if (!splitAt(asText(data, size), "\n%%\n", sourceText, transformText)) return 0;
  const Outcome shared = runTransform(sourceText, transformText, true);
  FUZZ_CHECK(shared == runTransform(sourceText, transformText, false));
  return 0;
}
