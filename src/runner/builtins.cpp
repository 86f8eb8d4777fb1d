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

// A scalar's value, as a view of its text when that needs no copy.
std::string_view valueOf(const Yaml_Element* scalar, std::string& owned) {
  if (const std::optional<std::string_view> view = unquotedView(scalar->getText())) return *view;
  owned = scalar->getString();
  return owned;
}

}  // namespace

const Yaml_Element* printBuiltIn(YamlLangContext& context) {
  std::string owned;
  context.writeOutput(valueOf(scalarArgument(context, "print", "msg"), owned));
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
  std::string ownedLhs;
  std::string ownedRhs;
  return valueOf(lhs, ownedLhs) == valueOf(rhs, ownedRhs) ? &falseValue : &trueValue;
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
