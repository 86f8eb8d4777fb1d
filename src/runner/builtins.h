// SPDX-License-Identifier: MIT
// The language's four built-in operations. Each reads its arguments through
// the context it runs in, so an argument the call did not pass is taken
// from a caller that binds it, and returns a node, never null.
#pragma once

#include <array>
#include <string_view>

#include "runner/call_sites.h"
#include "runner/context.h"
#include "runner/method_runner.h"

namespace kesp {

/// A built-in's name and the arguments it reads, in the order it reads
/// them; it reads no other.
struct BuiltInSignature {
  std::string_view name;
  std::array<std::string_view, 2> arguments;  // empty past the last
};

/// The built-ins, in the order the runner registers them.
inline constexpr std::array<BuiltInSignature, 4> kBuiltInSignatures = {{
    {"print", {"msg", ""}},
    {"if", {"cond", "then"}},
    {"nequal", {"lhs", "rhs"}},
    {"add", {"lhs", "rhs"}},
}};

/// print(msg): writes msg's value as one line; falseValue.
const Yaml_Element* printBuiltIn(YamlLangContext& context);
/// if(cond, then): runs then as a method body when cond is true; its
/// result, else falseValue.
const Yaml_Element* ifBuiltIn(YamlLangContext& context);
/// nequal(lhs, rhs): falseValue when the values are the same bytes, else trueValue.
const Yaml_Element* nequalBuiltIn(YamlLangContext& context);
/// add(lhs, rhs): the 32-bit sum, wrapping, as decimal text.
const Yaml_Element* addBuiltIn(YamlLangContext& context);

/// The form of `function` that runs on a call's arguments without a
/// context, reading and answering exactly as with one; null for a function
/// that needs its context. "if"'s form chooses its body, which runs in a
/// context that binds the arguments.
const DirectForm* directFormOf(BuiltInFunction function);

}  // namespace kesp
