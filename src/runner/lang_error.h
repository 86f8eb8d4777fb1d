// SPDX-License-Identifier: MIT
// The language's error and every message it raises, in one place, so that
// the code and the tests that spell the texts cannot drift apart.
#pragma once

#include <string>
#include <string_view>

#include "yaml/error.h"

namespace kesp {

/// Every failure the language itself detects.
class YamlLangError : public Error {
 public:
  explicit YamlLangError(std::string message) : Error(std::move(message)) {}
};

namespace lang_messages {

inline constexpr std::string_view kNoResult = "result has not assigned.";
/// Put in front of the unbound-variable message when a call's name is
/// neither a method nor a variable.
inline constexpr std::string_view kMethodOr = "method or ";
inline constexpr std::string_view kStepBudget = "step budget exhausted.";

/// variable "name" not found.
inline std::string unboundVariable(std::string_view name) {
  return std::string("variable \"").append(name).append("\" not found.");
}
/// "name" not found. (a program's entry method that nothing defines)
inline std::string methodNotFound(std::string_view name) {
  return std::string("\"").append(name).append("\" not found.");
}
/// builtIn: argument is not a scalar.
inline std::string notAScalar(std::string_view builtIn, std::string_view argument) {
  return std::string(builtIn).append(": ").append(argument).append(" is not a scalar.");
}

// Caller errors, reported as InternalError: they do not occur in the system.
inline constexpr std::string_view kNoRunnerAtRoot = "the context chain has no runner at its root";
inline constexpr std::string_view kOutputBeforeSetOutput = "output written before setOutput";
inline constexpr std::string_view kCallMethodName = "callMethod: the name must begin with '@'";
inline constexpr std::string_view kFunctionNoResult = "built-in function returned no result";
inline constexpr std::string_view kCallbackEmpty = "built-in callback is empty";
inline constexpr std::string_view kCallbackNoResult = "built-in callback returned no result";

}  // namespace lang_messages

}  // namespace kesp
