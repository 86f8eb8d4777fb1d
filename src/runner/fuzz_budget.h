// SPDX-License-Identifier: MIT
// The fuzz builds' step budget: a program or transform that is legitimate
// but exponential would otherwise look like a hang to the fuzzer. Defined
// only where KESP_FUZZ_BUDGET is (fuzz/CMakeLists.txt); kesp has none.
#pragma once

#include <cstdint>

#include "runner/lang_error.h"

namespace kesp {

#if defined(KESP_FUZZ_BUDGET)
/// Steps (contexts created, walk steps of the transform engine) that a run
/// may still take; the step that finds it empty fails like a depth limit.
inline std::uint64_t fuzzStepBudget = ~std::uint64_t{0};
inline void takeFuzzStep() {
  if (fuzzStepBudget == 0) throw YamlLangError(std::string(lang_messages::kStepBudget));
  --fuzzStepBudget;
}
#define KESP_FUZZ_STEP() ::kesp::takeFuzzStep()
#else
// A step of a run where there is no budget: nothing to count.
#define KESP_FUZZ_STEP() ((void)0)
#endif

}  // namespace kesp
