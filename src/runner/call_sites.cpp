// SPDX-License-Identifier: MIT
// The call sites the root keeps, and the calls made through them: each a
// shortcut of a step of the call rule (method_runner.cpp), named where it
// is written, with the condition under which it gives what the step gives.
#include "runner/call_sites.h"

#include <cstring>
#include <string_view>

#include "runner/builtins.h"
#include "runner/call_rule.h"
#include "runner/context_chain.h"
#include "runner/stack_segments.h"
#include "runner/trace.h"
#include "yaml/bytes.h"

namespace kesp {

namespace {

// Out of line, so that the frames that bind arguments, which a recursion
// through arguments keeps at every level, take on nothing of the read.
[[gnu::noinline]] const Yaml_Element* readReference(YamlLangContext& self, std::string_view name) {
  return self.readVariable(name);
}

}  // namespace

// Shortcuts bind, for an argument whose form says what evaluate does with
// it: evaluate(scalar) short of the kind tests and the scan. The same depth
// check, and the evaluation counted while the variable is read.
inline const Yaml_Element* YamlLangMethodRunner::evaluatePlain(const Yaml_Element* scalar,
                                                               bool reference,
                                                               std::string_view variable) {
  std::uint32_t& evaluations = evaluationsInProgress();
  if (evaluations >= kMaxEvaluationDepth) call_rule::throwTooDeep();
  if (!reference) return scalar;
  ++evaluations;
  return endEvaluations(1, readReference(*this, variable));
}

// Shortcuts evaluate, for an argument the site found to be a hash: the
// evaluation counted, the call started by the root's site of it, then its
// callee run, as evaluate would once it has found the hash to be no list
// and no value; a callee whose body the start hands on (StartedCall::node)
// run by the same loop as evaluate's, so that a recursion through such
// arguments keeps no more frames than through evaluate. Never in traced
// builds (findForm), whose evaluate notes each call.
[[gnu::noinline]] const Yaml_Element* YamlLangMethodRunner::evaluateCall(RootCalls& root,
                                                                         const Yaml_Element& hash) {
  if (segmentIsDeep()) return evaluate(&hash);
  std::uint32_t& evaluations = evaluationsInProgress();
  if (evaluations >= kMaxEvaluationDepth) call_rule::throwTooDeep();
  ++evaluations;
  const StartedCall call = startSiteCall(*this, root, hash);
  if (!call.callee) return endEvaluations(1, call.node);
  if (kBodiesRunInCallerFrame && call.node) {
    return runInCallerFrame(static_cast<YamlLangMethodRunner&>(*call.callee), call.node, 1);
  }
  const Yaml_Element* result = call.callee->run();
  return endCall(*call.callee, result, 1);
}

namespace {

using ArgumentForm = CallSite::Argument::Form;

// Shortcuts run: the body a started call hands to the evaluate that
// started it, to run in that frame (StartedCall::node); none in traced
// builds (kBodiesRunInCallerFrame).
inline const Yaml_Element* bodyToRunInCaller(const Yaml_Element* body) {
  return kBodiesRunInCallerFrame ? body : nullptr;
}

// Shortcuts bind: how a site binds `argument`, as evaluate would take its
// value: a list as it stands, a plain scalar as itself (with its getInt
// when it is a written number) or the variable it names, a hash as its
// call. Traced builds evaluate every scalar and hash, so that a failure is
// noted where it stands and each call's frame is traced.
void findForm(CallSite::Argument& argument) {
  const Yaml_Element* value = argument.value;
  if (value->isList()) {
    argument.form = ArgumentForm::AsItStands;
    return;
  }
#if !defined(KESP_TRACING)
  if (value->isHash()) {
    argument.form = ArgumentForm::Call;
    return;
  }
  if (!value->isPlain()) return;
  const std::string_view text = value->getText();
  if (!text.empty() && text.front() == '@') {
    argument.form = ArgumentForm::Reference;
    argument.variable = text.substr(1);
  } else {
    argument.form = ArgumentForm::Value;
    if (value->isScalar()) {
      argument.numbered = true;
      argument.number = value->getInt();
    }
  }
#endif
}

// Shortcuts bind, for a built-in run without a context: which argument of the site binds each of
// form's parameters, as DirectArguments::getVariable would find it by name.
[[gnu::noinline]] void findParameterSlots(CallSite& site, const DirectForm& form) {
  for (std::size_t p = 0; p < kDirectParameters; ++p) {
    std::uint8_t slot = DirectArguments::kMost;
    for (std::uint8_t i = 0; i < site.argumentCount; ++i) {
      if (sameBytes(site.arguments[i].name, form.parameters[p])) {
        slot = i;
        break;
      }
    }
    site.parameterSlots[p] = slot;
  }
  site.slotsFor = &form;
}

// Shortcuts bind, for a built-in run without a context: its arguments,
// evaluated as the rule would bind them into its context, after the checks
// that making that context would have made. `site` is hash's, taken with
// nothing run since.
[[gnu::always_inline]] inline void takeDirectArguments(YamlLangMethodRunner& self, RootCalls& root,
                                                       CallSite& site, const Yaml_Element& hash,
                                                       const DirectForm& form,
                                                       DirectArguments& arguments) {
  self.admitCallee();
  if (site.slotsFor != &form) findParameterSlots(site, form);
  arguments.setSlots(site.parameterSlots);
  // In one pass, in table order. The calls an argument makes may take the
  // site over (and a host's getVariable may make some): the slot is asked
  // again whether it holds the node, and a site taken again from the node
  // gives the same arguments.
  const std::size_t count = site.argumentCount;
  const CallSite* at = &site;
  for (std::size_t i = 0; i < count; ++i) {
    if (at->node != &hash) at = &root.siteAgain(self, hash);
    const CallSite::Argument& argument = at->arguments[i];
    const Yaml_Element* value = argument.value;
    if (argument.numbered) arguments.noteNumber(i, argument.number);
    switch (argument.form) {
      case ArgumentForm::AsItStands: break;
      case ArgumentForm::Value: value = self.evaluatePlain(value, false, {}); break;
      case ArgumentForm::Reference:
        value = self.evaluatePlain(value, true, argument.variable);
        break;
      case ArgumentForm::Call: value = self.evaluateCall(root, *value); break;
      case ArgumentForm::Evaluated: value = self.evaluate(value); break;
    }
    arguments.bind(value);
  }
}

// Shortcuts bind and run, for a built-in that needs no context of its own
// (DirectForm::value): its arguments, then the built-in on them.
[[gnu::noinline]] StartedCall runDirect(YamlLangMethodRunner& self, RootCalls& root, CallSite& site,
                                        const DirectForm& form, const Yaml_Element& hash) {
  DirectArguments arguments(self);
  takeDirectArguments(self, root, site, hash, form, arguments);
  return {nullptr, form.value(arguments)};
}

// The context of if's chosen body, its arguments bound. Out of line, so
// that what making it takes is no part of the frame that stays while the
// arguments are evaluated.
[[gnu::noinline]] YamlLangContext& bindChosenBody(YamlLangMethodRunner& self, RootCalls& root,
                                                  const Yaml_Element& hash,
                                                  const Yaml_Element* body,
                                                  const DirectArguments& arguments) {
  YamlLangBodyRunner& context = self.adoptInPool<YamlLangBodyRunner>(body, 2u);
  // A new context, and the names are one table's keys: each is bound once.
  // The arguments' calls may have taken the site over: it is asked again.
  const CallSite& site = root.siteAgain(self, hash);
  for (std::size_t i = 0; i < arguments.count(); ++i) {
    context.variables.assignNew(site.arguments[i].name, arguments.valueAt(i));
  }
  return context;
}

// Shortcuts bind and look up, for a built-in that runs a body ("if",
// DirectForm::body): its arguments, then the body it chooses, in a context
// adopted by the chain; falseValue when it runs none. With
// its own context the built-in would bind the arguments and make the
// body's context below it, which binds nothing: one context that binds the
// arguments, runs the body and counts for both levels answers every lookup
// from the body and below alike, and the call depth check falls where the
// body's context would make it. Out of line, so that the arguments' copy
// is gone before the body runs.
[[gnu::noinline]] StartedCall enterChosenBody(YamlLangMethodRunner& self, RootCalls& root,
                                              CallSite& taken, const DirectForm& form,
                                              const Yaml_Element& hash) {
  DirectArguments arguments(self);
  takeDirectArguments(self, root, taken, hash, form, arguments);
  const Yaml_Element* body = form.body(arguments);
  if (!body) return {nullptr, &falseValue};
  YamlLangContext& context = bindChosenBody(self, root, hash, body, arguments);
  return {&context, context.depth >= kRunInCallerFrom ? bodyToRunInCaller(body) : nullptr};
}

// Shortcuts bind: the arguments of the call `hash` makes, bound into its
// callee in table order from the root's site of it, each by its form;
// `taken`, when given, is that site, taken with nothing run since; `body`,
// when given, the callee's, as a YamlLangBodyRunner's. The
// calls an argument makes may take the site over, so it is asked again for
// each further argument rather than copied: a deep recursion through
// arguments keeps no copy in every frame.
[[gnu::noinline]] StartedCall bindSiteArguments(YamlLangMethodRunner& self, RootCalls& root,
                                                YamlLangContext& callee, const Yaml_Element* body,
                                                const CallSite* taken, const Yaml_Element& hash) {
  const CallSite* site = taken ? taken : &root.siteAgain(self, hash);
  if (site->argumentCount == CallSite::kManyArguments) {
    return call_rule::bindArguments(self, callee, *site->call.arguments);
  }
  const std::size_t count = site->argumentCount;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) site = &root.siteAgain(self, hash);
    const CallSite::Argument& argument = site->arguments[i];
    const std::string_view name = argument.name;
    const Yaml_Element* value = argument.value;
    switch (argument.form) {
      case ArgumentForm::AsItStands: break;
      case ArgumentForm::Value: value = self.evaluatePlain(value, false, {}); break;
      case ArgumentForm::Reference:
        value = self.evaluatePlain(value, true, argument.variable);
        break;
      case ArgumentForm::Call: value = self.evaluateCall(root, *value); break;
      case ArgumentForm::Evaluated: value = call_rule::evaluateArgument(self, value); break;
    }
    call_rule::assignArgument(callee, name, value);
  }
  return {&callee, bodyToRunInCaller(body)};
}

}  // namespace

// Shortcuts look up, at the root: while the site's answer stands, a
// built-in run without a context or a method of the document is told here,
// in line; callFromRoot otherwise.
inline RootCall RootCalls::call(YamlLangContext& caller, CallSite& site) {
  const RootAnswer* answer = site.answer;
  if (answer->at == site.call.key.data() + 1 && answer->functions == functions_.count() &&
      answer->callbacks == callbacks_.count()) {
    if (site.runsDirect && *answer->target.function == answer->directOf) {
      return {nullptr, answer->direct};
    }
    if (answer->target.kind == CallTarget::DocumentMethod) {
      const Yaml_Element* body = answer->target.method;
      return {&caller.adoptInPool<YamlLangBodyRunner>(body), nullptr, body};
    }
  }
  return callFromRoot(caller, site);
}

namespace {

// Look up, where the root does not answer: findMethod's callee, else the
// variable's body, adopted by the chain. Out of line, so that the callee's
// holder is gone from the frame that hands on to the binding.
[[gnu::noinline]] YamlLangContext& calleeBelowRoot(YamlLangMethodRunner& self,
                                                   std::string_view name, bool rootAnswered) {
  // Where the root answers and found nothing, findMethod would find nothing.
  ContextPtr callee = rootAnswered ? nullptr : self.findMethod(&self, name);
  if (!callee) callee = call_rule::variableCallee(self, name);
  return self.adoptCallee(std::move(callee));
}

}  // namespace

// Look up by the site, then bind, or run a built-in on the arguments. The
// site goes on to the binding as it was taken where nothing but the root's
// own answer has run since. It ends in a tail call, so it adds no frame
// where arguments recurse.
[[gnu::noinline]] StartedCall startSiteCall(YamlLangMethodRunner& self, RootCalls& root,
                                            const Yaml_Element& hash) {
  CallSite& site = root.siteOf(self, hash);
  const std::string_view name = site.call.key.substr(1);
  const bool rootAnswered = rootAnswersOf(self, name);
  if (rootAnswered) {
    const RootCall made = root.call(self, site);
    if (made.direct) {
      if (made.direct->value) return runDirect(self, root, site, *made.direct, hash);
      return enterChosenBody(self, root, site, *made.direct, hash);
    }
    if (made.callee) return bindSiteArguments(self, root, *made.callee, made.body, &site, hash);
  }
  YamlLangContext& callee = calleeBelowRoot(self, name, rootAnswered);
  return bindSiteArguments(self, root, callee, nullptr, nullptr, hash);
}

RootCalls::RootCalls(const KeyTable<BuiltInFunction>& functions,
                     const KeyTable<BuiltInCallback>& callbacks)
    : sites_(std::make_unique<CallSite[]>(kSites)),
      answers_(std::make_unique<RootAnswer[]>(kAnswers)),
      functions_(functions),
      callbacks_(callbacks) {}
RootCalls::~RootCalls() = default;

CallSite& RootCalls::takeSite(YamlLangMethodRunner& self, const Yaml_Element& hash,
                              const Yaml_Table& table, CallSite& site) {
  const CallEntry call = call_rule::findCall(self, hash);
  site = CallSite{};
  site.call = call;
  if (call.arguments->isHash()) {
    const Yaml_Table& arguments = call.arguments->getMap();
    if (arguments.count() > DirectArguments::kMost) {
      site.argumentCount = CallSite::kManyArguments;
    } else {
      std::uint8_t count = 0;
      arguments.forEach([&](std::string_view name, const Yaml_Element* const& value) {
        CallSite::Argument& argument = site.arguments[count++];
        argument.name = name;
        argument.value = value;
        findForm(argument);
        return true;
      });
      site.argumentCount = count;
    }
  }
  site.node = &hash;
  site.entries = table.count();
  return site;
}

const RootAnswer RootAnswer::none{};

RootAnswer* RootCalls::answerFor(std::string_view name) {
  if (name.size() > RootAnswer::kLongest) return nullptr;
  // The name's place picks the slot: a call node passes the same text each time.
  RootAnswer& answer = answers_[(reinterpret_cast<std::uintptr_t>(name.data()) >> 3) % kAnswers];
  if (answer.size != name.size() || std::memcmp(answer.text, name.data(), name.size()) != 0 ||
      answer.functions != functions_.count() || answer.callbacks != callbacks_.count()) {
    answer.target = resolveAtRoot(name);
    if (!name.empty()) std::memcpy(answer.text, name.data(), name.size());
    answer.size = static_cast<std::uint8_t>(name.size());
    answer.functions = functions_.count();
    answer.callbacks = callbacks_.count();
  }
  answer.at = name.data();
  return &answer;
}

RootCall RootCalls::callFromRoot(YamlLangContext& caller, CallSite& site) {
  const std::string_view name = site.call.key.substr(1);
  RootAnswer* answer = answerFor(name);
  site.answer = answer ? answer : &RootAnswer::none;
  site.runsDirect = false;
  const CallTarget target = answer ? answer->target : resolveAtRoot(name);
  if (target.kind == CallTarget::Function && site.argumentCount != CallSite::kManyArguments) {
    // Shortcuts look up, bind and run for a built-in that needs no context
    // (directFormOf): looked up on every call, as a function's entry may be
    // given another value. A body chosen without the built-in's context
    // runs one context short of the chain it would have; a host's callback
    // or function may walk a chain's callers, so that is left to runners
    // that have neither.
    const BuiltInFunction function = *target.function;
    const DirectForm* direct;
    if (answer) {
      if (function != answer->directOf) {
        answer->direct = directFormOf(function);
        answer->directOf = function;
      }
      direct = answer->direct;
    } else {
      direct = directFormOf(function);
    }
    if (direct && (direct->value ||
                   (callbacks_.count() == 0 && functions_.count() <= kBuiltInSignatures.size()))) {
      site.runsDirect = answer != nullptr;
      return {nullptr, direct};
    }
  }
  ContextPtr callee = makeCallee(&caller, target);
  if (!callee) return {};
  return {&caller.adoptCallee(std::move(callee)), nullptr};
}

}  // namespace kesp
