// SPDX-License-Identifier: MIT
// The published table of built-ins is what the runner registers and what
// each built-in reads: kesp-check's name checks rest on it.
#include <gtest/gtest.h>

#include <string_view>

#include "runner/builtins.h"
#include "runner/runner.h"

namespace kesp {
namespace {

TEST(BuiltInNames, TableIsWhatTheRunnerRegisters) {
  YamlLangRunner runner(nullptr, nullptr);
  runner.setOutput([](std::string_view) {});
  ASSERT_EQ(runner.functions.count(), kBuiltInSignatures.size());
  for (const BuiltInSignature& builtIn : kBuiltInSignatures) {
    SCOPED_TRACE(builtIn.name);
    const BuiltInFunction* function = runner.functions.find(builtIn.name);
    ASSERT_NE(function, nullptr);
    // Every built-in has a direct form; it names the arguments the
    // built-in reads, in its order.
    const DirectForm* form = directFormOf(*function);
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(std::size(form->parameters), builtIn.arguments.size());
    for (std::size_t i = 0; i < builtIn.arguments.size(); ++i) {
      EXPECT_EQ(form->parameters[i], builtIn.arguments[i]) << i;
    }
  }
}

}  // namespace
}  // namespace kesp
