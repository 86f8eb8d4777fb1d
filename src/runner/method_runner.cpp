// SPDX-License-Identifier: MIT
// Evaluating code: calls with their arguments, sequences and values, with
// the evaluation depth kept in bounds and deep runs moved on to the next
// stack segment.
#include "runner/method_runner.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/context_chain.h"
#include "runner/stack_segments.h"
#include "runner/trace.h"
#include "yaml/scalar.h"

namespace kesp {

namespace {

// Every call nests evaluate -> evaluateCall -> run -> evaluate, so programs
// recurse as deep as the call depth limit allows. The helpers that need big
// locals (strings, the table walk, exception handling) stay out of line to
// keep the frames on that path small.

[[noreturn, gnu::noinline]] void throwTooDeep() { throw YamlLangError(evaluationDepthMessage()); }

}  // namespace

inline const Yaml_Element* YamlLangMethodRunner::evaluatePlain(const Yaml_Element* scalar,
                                                               bool reference,
                                                               std::string_view variable) {
  // What evaluate does with it, short of the kind tests and the scan: the
  // same depth check, and the evaluation counted while the variable is read.
  std::uint32_t& evaluations = evaluationsInProgress();
  if (evaluations >= kMaxEvaluationDepth) throwTooDeep();
  if (!reference) return scalar;
  ++evaluations;
  return endEvaluations(1, getVariable(variable));
}

namespace {

using ArgumentForm = CallSite::Argument::Form;

// How a site binds `argument`, as evaluate would take its value: a list as
// it stands, a plain scalar as itself or the variable it names. Traced
// builds evaluate every scalar, so that a failure is noted where it stands.
void findForm(CallSite::Argument& argument) {
  const Yaml_Element* value = argument.value;
  if (value->isList()) {
    argument.form = ArgumentForm::AsItStands;
    return;
  }
#if !defined(KESP_TRACING)
  if (value->isHash() || !value->isPlain()) return;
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

// The first entry in table order whose key begins with '@'; a large table
// is walked once for the chain, not at every evaluation.
[[gnu::noinline]] CallEntry findCall(YamlLangMethodRunner& self, const Yaml_Element& hash) {
  const Yaml_Table& table = hash.getMap();
  if (table.count() <= kWalkedTables) return plainCall(table);
  return self.callOf(table);
}

[[noreturn, gnu::noinline]] void throwNoResult() {
  throw YamlLangError(std::string(lang_messages::kNoResult));
}

// A name that no method answers to is run as the body a variable holds.
[[gnu::noinline]] ContextPtr variableCallee(YamlLangMethodRunner& self, std::string_view name) {
  const Yaml_Element* body;
  try {
    body = self.getVariable(name);
  } catch (const YamlLangError& e) {
    throw YamlLangError(std::string(lang_messages::kMethodOr) + e.getMessage());
  }
  return ContextPtr(new (&self) YamlLangBodyRunner(&self, body));
}

struct Argument {
  std::string_view name;
  const Yaml_Element* value;
};

// Lists are bound as they stand, so the callee decides whether they run;
// everything else is evaluated now, in the caller's context.
// Out of line: the table's insertion code is bulky and needs no place in
// the frames that recursion stacks up.
[[gnu::noinline]] void assignArgument(YamlLangContext& callee, std::string_view name,
                                      const Yaml_Element* value) {
  callee.variables.assign(name, value);
}

// An argument's value evaluated in the caller. Out of line, so that the
// frames that bind arguments do not take on evaluate's own.
[[gnu::noinline]] const Yaml_Element* evaluateArgument(YamlLangMethodRunner& self,
                                                       const Yaml_Element* value) {
  return self.evaluate(value);
}

void bindArgument(YamlLangMethodRunner& self, YamlLangContext& callee, const Argument& argument) {
  const Yaml_Element* value = argument.value;
  assignArgument(callee, argument.name, value->isList() ? value : evaluateArgument(self, value));
}

[[gnu::noinline]] void bindManyArguments(YamlLangMethodRunner& self, YamlLangContext& callee,
                                         const Yaml_Table& arguments) {
  std::vector<Argument> pending;
  pending.reserve(arguments.count());
  arguments.forEach([&pending](std::string_view name, const Yaml_Element* const& value) {
    pending.push_back({name, value});
    return true;
  });
  for (const Argument& argument : pending) bindArgument(self, callee, argument);
}

constexpr std::size_t kFewArguments = DirectArguments::kMost;

// Out of line, so that the walk's own storage is gone before any argument
// is evaluated.
[[gnu::noinline]] std::size_t collectFewArguments(const Yaml_Table& arguments,
                                                  Argument (&pending)[kFewArguments]) {
  std::size_t count = 0;
  arguments.forEach([&](std::string_view name, const Yaml_Element* const& value) {
    pending[count++] = {name, value};
    return true;
  });
  return count;
}

// What starting a call gives: its callee, adopted by the chain, with its
// arguments bound and ready to run; or no callee and the call's result.
// Two words, returned in registers. What makes the callee ready returns
// it, so that startCall hands on to it and keeps no frame of its own
// while arguments are evaluated.
struct StartedCall {
  YamlLangContext* callee;
  const Yaml_Element* result;
};

// The table is walked first and the arguments evaluated afterwards, so the
// recursion into each argument does not carry the walk's frame with it.
[[gnu::noinline]] StartedCall bindArguments(YamlLangMethodRunner& self, YamlLangContext& callee,
                                            const Yaml_Element& hash) {
  const Yaml_Table& arguments = hash.getMap();
  if (arguments.count() > kFewArguments) {
    bindManyArguments(self, callee, arguments);
    return {&callee, nullptr};
  }
  Argument pending[kFewArguments];
  const std::size_t count = collectFewArguments(arguments, pending);
  for (std::size_t i = 0; i < count; ++i) bindArgument(self, callee, pending[i]);
  return {&callee, nullptr};
}

// Which argument of the site binds each of form's parameters, as
// DirectArguments::getVariable would find it by name.
[[gnu::noinline]] void findParameterSlots(CallSite& site, const DirectForm& form) {
  for (std::size_t p = 0; p < kDirectParameters; ++p) {
    std::uint8_t slot = DirectArguments::kMost;
    for (std::uint8_t i = 0; i < site.argumentCount; ++i) {
      if (sameName(site.arguments[i].name, form.parameters[p])) {
        slot = i;
        break;
      }
    }
    site.parameterSlots[p] = slot;
  }
  site.slotsFor = &form;
}

// The arguments of a built-in that runs without a context, evaluated as
// they would be bound into one (bindArguments), after the checks that
// making its context would have made.
[[gnu::always_inline]] inline void takeDirectArguments(YamlLangMethodRunner& self,
                                                       const Yaml_Element& hash,
                                                       const DirectForm& form,
                                                       DirectArguments& arguments) {
  self.admitCallee();
  RootCalls& root = *self.rootCalls();
  CallSite& site = root.siteAgain(self, hash);
  if (site.slotsFor != &form) findParameterSlots(site, form);
  arguments.setSlots(site.parameterSlots);
  ArgumentForm forms[DirectArguments::kMost];
  for (std::size_t i = 0; i < site.argumentCount; ++i) {
    arguments.bind(site.arguments[i].value);
    if (site.arguments[i].numbered) arguments.noteNumber(i, site.arguments[i].number);
    forms[i] = site.arguments[i].form;
  }
  // The calls the arguments make may take the site over: from here on the
  // copy is read, and the site asked again for a variable's name.
  for (std::size_t i = 0; i < arguments.count(); ++i) {
    const Yaml_Element*& value = arguments.valueAt(i);
    switch (forms[i]) {
      case ArgumentForm::AsItStands: break;
      case ArgumentForm::Value: value = self.evaluatePlain(value, false, {}); break;
      case ArgumentForm::Reference:
        value = self.evaluatePlain(value, true, root.siteAgain(self, hash).arguments[i].variable);
        break;
      case ArgumentForm::Evaluated: value = self.evaluate(value); break;
    }
  }
}

// A built-in that runs without a context: its arguments, then the built-in.
[[gnu::noinline]] StartedCall runDirect(YamlLangMethodRunner& self, const DirectForm& form,
                                        const Yaml_Element& hash) {
  DirectArguments arguments(self);
  takeDirectArguments(self, hash, form, arguments);
  return {nullptr, form.value(arguments)};
}

// A built-in that runs a body ("if"): its arguments, then the body it
// chooses, in a context adopted by the chain; falseValue when it runs none. With
// its own context the built-in would bind the arguments and make the
// body's context below it, which binds nothing: one context that binds the
// arguments, runs the body and counts for both levels answers every lookup
// from the body and below alike, and the call depth check falls where the
// body's context would make it. Out of line, so that the arguments' copy
// is gone before the body runs.
[[gnu::noinline]] StartedCall enterChosenBody(YamlLangMethodRunner& self, const DirectForm& form,
                                              const Yaml_Element& hash) {
  DirectArguments arguments(self);
  takeDirectArguments(self, hash, form, arguments);
  const Yaml_Element* body = form.body(arguments);
  if (!body) return {nullptr, &falseValue};
  ContextPtr context(new (&self) YamlLangBodyRunner(&self, body, 2));
  // A new context, and the names are one table's keys: each is bound once.
  // The arguments' calls may have taken the site over: it is asked again.
  const CallSite& site = self.rootCalls()->siteAgain(self, hash);
  for (std::size_t i = 0; i < arguments.count(); ++i) {
    context->variables.assignNew(site.arguments[i].name, arguments.valueAt(i));
  }
  return {&self.adoptCallee(std::move(context)), nullptr};
}

// The arguments of the call `hash` makes, bound into its callee in table
// order from the root's site of it. The calls an argument makes may take the
// site over, so it is asked again for each argument rather than copied: a
// deep recursion through arguments keeps no copy in every frame.
[[gnu::noinline]] StartedCall bindSiteArguments(YamlLangMethodRunner& self, YamlLangContext& callee,
                                                const Yaml_Element& hash) {
  RootCalls& root = *self.rootCalls();
  const CallSite* site = &root.siteAgain(self, hash);
  if (site->argumentCount == CallSite::kManyArguments) {
    return bindArguments(self, callee, *site->call.arguments);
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
      case ArgumentForm::Reference: value = self.evaluatePlain(value, true, argument.variable); break;
      case ArgumentForm::Evaluated: value = evaluateArgument(self, value); break;
    }
    assignArgument(callee, name, value);
  }
  return {&callee, nullptr};
}

// What finding a call's callee gives: the callee, adopted by the chain,
// and the arguments to bind (null: bind them from the root's site of the
// call); or no callee and a built-in that runs without one. Two words and
// no destructor, so that the frames that make calls need no cleanup.
struct PreparedCall {
  YamlLangContext* callee = nullptr;
  union {
    const DirectForm* direct;
    const Yaml_Element* arguments = nullptr;
  };
};

}  // namespace

inline RootCall RootCalls::call(YamlLangContext& caller, CallSite& site) {
  if (site.targetKnown && site.functions == functions_.count() &&
      site.callbacks == callbacks_.count()) {
    if (site.runsDirect && *site.target.function == site.directOf) return {nullptr, site.direct};
    if (site.target.kind == CallTarget::DocumentMethod) {
      return {&caller.adoptCallee(
                  ContextPtr(new (&caller) YamlLangBodyRunner(&caller, site.target.method))),
              nullptr};
    }
  }
  return callFromRoot(caller, site);
}

namespace {

// Finds the callee of a call, before any argument is evaluated. Out of
// line, so that what finding it takes is gone from the frames that stay
// while the arguments are evaluated and the callee runs.
[[gnu::noinline]] PreparedCall prepareCall(YamlLangMethodRunner& self, const Yaml_Element& hash) {
  PreparedCall prepared;
  ContextPtr callee;
  std::string_view name;
  if (RootCalls* root = self.rootCalls()) {
    CallSite& site = root->siteOf(self, hash);
    name = site.call.key.substr(1);
    if (rootAnswersOf(self, name)) {
      const RootCall made = root->call(self, site);
      if (made.direct) {
        prepared.direct = made.direct;
        return prepared;
      }
      if (made.callee) {
        prepared.callee = made.callee;
        return prepared;
      }
    } else {
      callee = self.findMethod(&self, name);
    }
  } else {
    const CallEntry call = findCall(self, hash);
    if (!call.arguments) {
      KESP_TRACE_FAILURE_AT(&hash);
      throwNoResult();
    }
    name = call.key.substr(1);
    callee = self.findMethod(&self, name);
    prepared.arguments = call.arguments;
  }
  if (!callee) callee = variableCallee(self, name);
  prepared.callee = &self.adoptCallee(std::move(callee));
  return prepared;
}

// A call up to the run of its callee: the callee found, then the arguments
// bound, or a built-in run on them. Out of line, so that evaluate's frame,
// which stays while the callee runs, keeps only what it needs afterwards;
// it ends in a tail call, so it adds no frame where arguments recurse.
[[gnu::noinline]] StartedCall startCall(YamlLangMethodRunner& self, const Yaml_Element& hash) {
  const PreparedCall call = prepareCall(self, hash);
  YamlLangContext* callee = call.callee;
  if (!callee) {
    if (call.direct->value) return runDirect(self, *call.direct, hash);
    return enterChosenBody(self, *call.direct, hash);
  }
  if (!call.arguments) return bindSiteArguments(self, *callee, hash);
  if (call.arguments->isHash()) return bindArguments(self, *callee, *call.arguments);
  return {callee, nullptr};
}

// Every item of a sequence but the last, each evaluated in turn; the last
// item is returned for evaluate to take on in its own frame.
[[gnu::noinline]] const Yaml_Element* evaluateAllButLast(YamlLangMethodRunner& self,
                                                         const Yaml_Element* list) {
  const Yaml_Items items = list->getItems();
  if (items.empty()) {
    KESP_TRACE_FAILURE_AT(list);
    throwNoResult();
  }
  const std::size_t last = items.size() - 1;
  for (std::size_t i = 0; i < last; ++i) self.evaluate(items[i]);
  return items[last];
}

const Yaml_Element* evaluateValueOf(YamlLangMethodRunner& self, const Yaml_Element* scalar);

[[gnu::noinline]] const Yaml_Element* evaluateValue(YamlLangMethodRunner& self,
                                                    const Yaml_Element* scalar) {
#if defined(KESP_TRACING)
  try {
    return evaluateValueOf(self, scalar);
  } catch (...) {
    trace::noteFailureAt(scalar);
    throw;
  }
#else
  return evaluateValueOf(self, scalar);
#endif
}

// A scalar's value, or the variable it refers to.
const Yaml_Element* evaluateValueOf(YamlLangMethodRunner& self, const Yaml_Element* scalar) {
  // A scalar the reader marked plain is its own value: no scan needed.
  if (scalar->isPlain()) {
    const std::string_view text = scalar->getText();
    if (!text.empty() && text.front() == '@') return self.getVariable(text.substr(1));
    return scalar;
  }
  // Most values have nothing to resolve: test them where they stand.
  if (const std::optional<std::string_view> view = unquotedView(scalar->getText())) {
    if (!view->empty() && view->front() == '@') return self.getVariable(view->substr(1));
    return scalar;
  }
  const std::string value = scalar->getString();
  if (!value.empty() && value[0] == '@') return self.getVariable(std::string_view(value).substr(1));
  return scalar;
}

// Out of line: the std::function it builds would otherwise widen every
// evaluate frame.
[[gnu::noinline]] const Yaml_Element* evaluateOnNextSegment(YamlLangMethodRunner& self,
                                                            const Yaml_Element* code) {
  return runOnNextSegmentIfDeep([&self, code] { return self.evaluate(code); });
}

}  // namespace

RootCalls::RootCalls(const KeyTable<BuiltInFunction>& functions,
                     const KeyTable<BuiltInCallback>& callbacks)
    : sites_(std::make_unique<CallSite[]>(kSites)), functions_(functions), callbacks_(callbacks) {}
RootCalls::~RootCalls() = default;

CallSite& RootCalls::takeSite(YamlLangMethodRunner& self, const Yaml_Element& hash,
                              const Yaml_Table& table, CallSite& site) {
  const CallEntry call = findCall(self, hash);
  if (!call.arguments) {
    KESP_TRACE_FAILURE_AT(&hash);
    throwNoResult();
  }
  site = CallSite{};
  site.call = call;
  if (call.arguments->isHash()) {
    const Yaml_Table& arguments = call.arguments->getMap();
    if (arguments.count() > kFewArguments) {
      site.argumentCount = CallSite::kManyArguments;
    } else {
      Argument pending[kFewArguments];
      const std::size_t count = collectFewArguments(arguments, pending);
      for (std::size_t i = 0; i < count; ++i) {
        CallSite::Argument& argument = site.arguments[i];
        argument.name = pending[i].name;
        argument.value = pending[i].value;
        findForm(argument);
      }
      site.argumentCount = static_cast<std::uint8_t>(count);
    }
  }
  site.node = &hash;
  site.entries = table.count();
  return site;
}

std::string evaluationDepthMessage() {
  return "evaluation depth limit of " + std::to_string(kMaxEvaluationDepth) + " exceeded.";
}

// Out of line, so that the call frames it returns into do not take on
// evaluate's registers.
[[gnu::noinline]] const Yaml_Element* YamlLangMethodRunner::run() { return evaluate(body); }

ContextPtr YamlLangMethodRunner::findOwnMethod(YamlLangContext* caller, std::string_view name) {
  if (!body->isHash()) return nullptr;
  const auto* method = body->getMap().find(name);
  if (!method) return nullptr;
  return ContextPtr(new (caller) YamlLangBodyRunner(caller, *method));
}

OfferedMethods YamlLangBodyRunner::offeredMethods() const {
  if (!body->isHash()) return {OfferedMethods::Kind::Nothing};
  return {OfferedMethods::Kind::KeysOf, &body->getMap()};
}

const Yaml_Element* YamlLangMethodRunner::evaluate(const Yaml_Element* code) {
  // Every cycle of recursion in the language passes through here, so its
  // frame holds as little as can be: the count of evaluations is asked for
  // where it is needed rather than kept, and the call's end is handed on.
  if (segmentIsDeep()) return evaluateOnNextSegment(*this, code);
  // A sequence's last item is evaluated here rather than one call deeper,
  // so a body that ends in a call adds no frame for its list; it counts
  // towards the evaluation depth as a nested evaluation would.
  std::uint32_t entered = 0;
  for (;;) {
    std::uint32_t& evaluations = evaluationsInProgress();
    if (evaluations >= kMaxEvaluationDepth) throwTooDeep();
    ++evaluations;
    ++entered;
    if (!code->isList()) break;
    code = evaluateAllButLast(*this, code);
  }
  if (!code->isHash()) return endEvaluations(entered, evaluateValue(*this, code));
  // Entered by hand: a guard would keep this frame for its cleanup.
  KESP_TRACE_PUSH(trace::FrameKind::Call, code);
  const StartedCall call = startCall(*this, *code);
  if (!call.callee) {
    KESP_TRACE_POP();
    return endEvaluations(entered, call.result);
  }
  const Yaml_Element* result = call.callee->run();
  KESP_TRACE_POP();
  // Last, and given what it needs, so that nothing of this frame is kept
  // for after the run.
  return endCall(*call.callee, result, entered);
}

}  // namespace kesp
