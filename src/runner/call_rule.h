// SPDX-License-Identifier: MIT
// The call rule's steps (method_runner.cpp), for the shortcuts of the call
// sites (call_sites.cpp), which end in them or fall back on them.
#pragma once

#include <string_view>

#include "runner/method_runner.h"

namespace kesp {

/// What starting a call gives: its callee, adopted by the chain, with its
/// arguments bound and ready to run; or no callee and the call's result.
/// Two words, returned in registers. What makes the callee ready returns
/// it, so that the step before hands on to it and keeps no frame of its own
/// while arguments are evaluated.
struct StartedCall {
  YamlLangContext* callee;
  /// Without a callee, the call's result. With one, null, or the body of a
  /// callee that is a YamlLangBodyRunner, whose run() is evaluate(body):
  /// the evaluate that started the call may then run it in its own frame.
  const Yaml_Element* node;
};

/// Whether a started call may hand its callee's body to the evaluate that
/// started it (StartedCall::node). Not in traced builds, whose call frames
/// follow the calls, and whose evaluate then keeps no path for it: the
/// unwinding of a deep failure reads each frame's layout up to its call.
#if defined(KESP_TRACING)
inline constexpr bool kBodiesRunInCallerFrame = false;
#else
inline constexpr bool kBodiesRunInCallerFrame = true;
#endif

/// The rule up to the run: look up the call and its callee, then bind its
/// arguments. evaluate runs the callee.
StartedCall startCallByRule(YamlLangMethodRunner& self, const Yaml_Element& hash);

namespace call_rule {

/// Look up: the call `hash` makes, its first entry in table order whose key
/// begins with '@'; YamlLangError "result has not assigned." when it has none.
CallEntry findCall(YamlLangMethodRunner& self, const Yaml_Element& hash);
/// Look up, where no method answers `name`: a callee that runs the body the
/// variable `name` holds; the variable's failure, told as the method's.
ContextPtr variableCallee(YamlLangMethodRunner& self, std::string_view name);
/// Bind: the entries of `arguments`, when it is a hash, into `callee` in
/// table order, a list as it stands and anything else evaluated in `self`.
StartedCall bindArguments(YamlLangMethodRunner& self, YamlLangContext& callee,
                          const Yaml_Element& arguments);
/// Bind: one argument's value, evaluated in the caller.
const Yaml_Element* evaluateArgument(YamlLangMethodRunner& self, const Yaml_Element* value);
/// Bind: one argument's value into the callee.
void assignArgument(YamlLangContext& callee, std::string_view name, const Yaml_Element* value);
/// The evaluation depth limit's failure.
[[noreturn]] void throwTooDeep();

}  // namespace call_rule
}  // namespace kesp
