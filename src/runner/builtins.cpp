// SPDX-License-Identifier: MIT
// The built-ins "print", "if", "nequal" and "add"; a non-scalar argument
// where a scalar is needed is reported as YamlLangError. "print", "nequal"
// and "add" are written once for both ways they run: through a context of
// their own, or on a call's arguments without one.
#include "runner/builtins.h"

#include <cstdint>
#include <string_view>

#include "runner/context_chain.h"
#include "runner/method_runner.h"
#include "yaml/scalar.h"

namespace kesp {

std::int32_t DirectArguments::intOf(const Yaml_Element& scalar) const {
  return caller.intOf(scalar);
}

namespace {

// A built-in's parameter `index`, named `name`: a context reads it by
// name, DirectArguments through the binding its call site found for it.
const Yaml_Element* argumentOf(YamlLangContext& context, std::size_t, std::string_view name) {
  return context.getVariable(name);
}
const Yaml_Element* argumentOf(const DirectArguments& arguments, std::size_t index,
                               std::string_view name) {
  return arguments.parameter(index, name);
}

// Out of line, so that the message's strings stay out of every read.
[[noreturn, gnu::noinline, gnu::cold]] void throwNotAScalar(std::string_view builtIn,
                                                            std::string_view name) {
  throw YamlLangError(lang_messages::notAScalar(builtIn, name));
}

// Reads a built-in's argument, which must be a scalar. `Access` is a
// YamlLangContext or DirectArguments: both read arguments, write output
// and make integer scalars alike. `index` is the parameter's place in the
// built-in's DirectForm.
template <class Access>
const Yaml_Element* scalarArgument(Access& access, std::string_view builtIn, std::size_t index,
                                   std::string_view name) {
  const Yaml_Element* value = argumentOf(access, index, name);
  if (!value->isScalar()) throwNotAScalar(builtIn, name);
  return value;
}

// A built-in's parameter as an integer, when the call site knows it
// without reading the scalar: never for a context, which reads by name.
bool knownNumber(YamlLangContext&, std::size_t, std::int32_t&) { return false; }
bool knownNumber(const DirectArguments& arguments, std::size_t index, std::int32_t& number) {
  return arguments.knownNumber(index, number);
}

// Reads a built-in's integer argument: a scalar's getInt, as the chain's
// integer scalars know it.
template <class Access>
std::int32_t intArgument(Access& access, std::string_view builtIn, std::size_t index,
                         std::string_view name) {
  std::int32_t number;
  if (knownNumber(access, index, number)) return number;
  return access.intOf(*scalarArgument(access, builtIn, index, name));
}

template <class Access>
const Yaml_Element* print(Access& access) {
  const Yaml_Element* msg = scalarArgument(access, "print", 0, "msg");
  // A scalar the reader marked plain is its own value: no scan needed.
  if (msg->isPlain()) {
    access.writeOutput(msg->getText());
    return &falseValue;
  }
  const ScalarValue value(msg->getText());
  access.writeOutput(value.view());
  return &falseValue;
}

template <class Access>
const Yaml_Element* nequal(Access& access) {
  const Yaml_Element* lhs = scalarArgument(access, "nequal", 0, "lhs");
  const Yaml_Element* rhs = scalarArgument(access, "nequal", 1, "rhs");
  if (lhs->isPlain() && rhs->isPlain()) {
    return lhs->getText() == rhs->getText() ? &falseValue : &trueValue;
  }
  const ScalarValue left(lhs->getText());
  const ScalarValue right(rhs->getText());
  return left.view() == right.view() ? &falseValue : &trueValue;
}

template <class Access>
const Yaml_Element* add(Access& access) {
  const std::int32_t lhs = intArgument(access, "add", 0, "lhs");
  const std::int32_t rhs = intArgument(access, "add", 1, "rhs");
  // Two's complement wrap-around, without the undefined signed overflow.
  const auto sum =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(lhs) + static_cast<std::uint32_t>(rhs));
  return access.intScalar(sum);
}

const Yaml_Element* directPrint(const DirectArguments& arguments) { return print(arguments); }
const Yaml_Element* directNequal(const DirectArguments& arguments) { return nequal(arguments); }
const Yaml_Element* directAdd(const DirectArguments& arguments) { return add(arguments); }

// "if" as ifBuiltIn reads it: "cond" first, and "then" only when it holds.
const Yaml_Element* thenToRun(const DirectArguments& arguments) {
  if (!scalarArgument(arguments, "if", 0, "cond")->getBool()) return nullptr;
  return arguments.parameter(1, "then");
}

constexpr DirectForm kDirectPrint{&directPrint, nullptr, {"msg"}};
constexpr DirectForm kDirectNequal{&directNequal, nullptr, {"lhs", "rhs"}};
constexpr DirectForm kDirectAdd{&directAdd, nullptr, {"lhs", "rhs"}};
constexpr DirectForm kDirectIf{nullptr, &thenToRun, {"cond", "then"}};

}  // namespace

const Yaml_Element* printBuiltIn(YamlLangContext& context) { return print(context); }

const Yaml_Element* ifBuiltIn(YamlLangContext& context) {
  if (!scalarArgument(context, "if", 0, "cond")->getBool()) return &falseValue;
  // The context lives exactly as long as the call, so it needs no heap.
  YamlLangBodyRunner then(&context, context.getVariable("then"));
  return then.run();
}

const Yaml_Element* nequalBuiltIn(YamlLangContext& context) { return nequal(context); }

const Yaml_Element* addBuiltIn(YamlLangContext& context) { return add(context); }

const DirectForm* directFormOf(BuiltInFunction function) {
  if (function == &printBuiltIn) return &kDirectPrint;
  if (function == &nequalBuiltIn) return &kDirectNequal;
  if (function == &addBuiltIn) return &kDirectAdd;
  if (function == &ifBuiltIn) return &kDirectIf;
  return nullptr;
}

}  // namespace kesp
