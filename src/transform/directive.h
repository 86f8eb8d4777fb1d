// SPDX-License-Identifier: MIT
// The seven directives ("kes-key" ... "kes-error") through which template
// programs reach the state of the walk that runs them.
#pragma once

#include "runner/context.h"

namespace kesp {

class YamlTransformer;

/// One directive of one walk, as entered into its runner's callbacks.
struct WalkDirective {
  YamlTransformer* run;
  enum Kind { Key, Value, Indent, Float, Skip, Warning, Error } kind;
  /// The directive's work; only "kes-warning" and "kes-error" read the
  /// call's context (its visible "msg").
  const Yaml_Element* operator()(YamlLangContext& call) const;
  /// False for the five that read neither the call's context nor the
  /// program's variables, and cannot fail.
  bool readsContext() const { return kind == Warning || kind == Error; }
};

}  // namespace kesp
