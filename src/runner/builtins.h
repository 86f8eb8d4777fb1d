// SPDX-License-Identifier: MIT
// The language's four built-in operations. Each reads its arguments through
// the context it runs in, so an argument the call did not pass is taken
// from a caller that binds it, and returns a node, never null.
#pragma once

#include "runner/context.h"
#include "runner/method_runner.h"

namespace kesp {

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
