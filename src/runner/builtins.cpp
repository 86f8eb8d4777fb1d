// SPDX-License-Identifier: MIT
// The built-ins "print", "if", "nequal" and "add"; a non-scalar argument
// where a scalar is needed is reported as YamlLangError.
#include "runner/builtins.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runner/method_runner.h"
#include "runner/runner.h"
#include "yaml/scalar.h"

namespace kesp {

namespace {

// Reads a built-in's argument, which must be a scalar.
const Yaml_Element* scalarArgument(YamlLangContext& context, std::string_view builtIn,
                                   std::string_view name) {
  const Yaml_Element* value = context.getVariable(name);
  if (!value->isScalar()) throw YamlLangError(lang_messages::notAScalar(builtIn, name));
  return value;
}

}  // namespace

const Yaml_Element* printBuiltIn(YamlLangContext& context) {
  const Yaml_Element* msg = scalarArgument(context, "print", "msg");
  // A scalar the reader marked plain is its own value: no scan needed.
  if (msg->isPlain()) {
    context.writeOutput(msg->getText());
    return &falseValue;
  }
  const ScalarValue value(msg->getText());
  context.writeOutput(value.view());
  return &falseValue;
}

const Yaml_Element* ifBuiltIn(YamlLangContext& context) {
  if (!scalarArgument(context, "if", "cond")->getBool()) return &falseValue;
  // The context lives exactly as long as the call, so it needs no heap.
  YamlLangBodyRunner then(&context, context.getVariable("then"));
  return then.run();
}

const Yaml_Element* nequalBuiltIn(YamlLangContext& context) {
  const Yaml_Element* lhs = scalarArgument(context, "nequal", "lhs");
  const Yaml_Element* rhs = scalarArgument(context, "nequal", "rhs");
  if (lhs->isPlain() && rhs->isPlain()) {
    return lhs->getText() == rhs->getText() ? &falseValue : &trueValue;
  }
  const ScalarValue left(lhs->getText());
  const ScalarValue right(rhs->getText());
  return left.view() == right.view() ? &falseValue : &trueValue;
}

const Yaml_Element* addBuiltIn(YamlLangContext& context) {
  const std::int32_t lhs = scalarArgument(context, "add", "lhs")->getInt();
  const std::int32_t rhs = scalarArgument(context, "add", "rhs")->getInt();
  // Two's complement wrap-around, without the undefined signed overflow.
  const auto sum = static_cast<std::int32_t>(static_cast<std::uint32_t>(lhs) +
                                             static_cast<std::uint32_t>(rhs));
  return rootRunner(context).makeInt(sum);
}

}  // namespace kesp
