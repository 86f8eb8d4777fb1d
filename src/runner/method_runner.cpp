// SPDX-License-Identifier: MIT
// Evaluating code: the rule of a call, sequences and values, with the
// evaluation depth kept in bounds and deep runs moved on to the next stack
// segment.
#include "runner/method_runner.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/call_rule.h"
#include "runner/call_sites.h"
#include "runner/context_chain.h"
#include "runner/stack_segments.h"
#include "runner/trace.h"
#include "yaml/scalar.h"

namespace kesp {

// Every call nests evaluate -> startCall -> run -> evaluate, so programs
// recurse as deep as the call depth limit allows. The helpers that need big
// locals (strings, the table walk, exception handling) stay out of line to
// keep the frames on that path small.

// The rule of a call, which evaluate follows for a hash. Every shortcut of
// it (call_sites.h) gives what it gives:
//   look up: the call is the hash's first entry in table order whose key
//     begins with '@' (none: "result has not assigned."); the callee is
//     what findMethod gives for the key's name from this context, else a
//     body run from the variable of that name;
//   bind: each argument, in table order, into the callee: a list as it
//     stands, anything else evaluated here first;
//   run: the callee runs in its own context, and what it gives is the
//     call's value (evaluate).

namespace call_rule {

[[noreturn, gnu::noinline]] void throwTooDeep() { throw YamlLangError(evaluationDepthMessage()); }

namespace {
[[noreturn, gnu::noinline]] void throwNoResult() {
  throw YamlLangError(std::string(lang_messages::kNoResult));
}
}  // namespace

// A large table is walked once for the chain, not at every evaluation.
[[gnu::noinline]] CallEntry findCall(YamlLangMethodRunner& self, const Yaml_Element& hash) {
  const Yaml_Table& table = hash.getMap();
  const CallEntry call = table.count() <= kWalkedTables ? plainCall(table) : self.callOf(table);
  if (!call.arguments) {
    KESP_TRACE_FAILURE_AT(&hash);
    throwNoResult();
  }
  return call;
}

[[gnu::noinline]] ContextPtr variableCallee(YamlLangMethodRunner& self, std::string_view name) {
  const Yaml_Element* body;
  try {
    body = self.getVariable(name);
  } catch (const YamlLangError& e) {
    throw YamlLangError(std::string(lang_messages::kMethodOr) + e.getMessage());
  }
  return ContextPtr(new (&self) YamlLangBodyRunner(&self, body));
}

// Out of line: the table's insertion code is bulky and needs no place in
// the frames that recursion stacks up.
[[gnu::noinline]] void assignArgument(YamlLangContext& callee, std::string_view name,
                                      const Yaml_Element* value) {
  callee.variables.assign(name, value);
}

// Out of line, so that the frames that bind arguments do not take on
// evaluate's own.
[[gnu::noinline]] const Yaml_Element* evaluateArgument(YamlLangMethodRunner& self,
                                                       const Yaml_Element* value) {
  return self.evaluate(value);
}

namespace {

struct Argument {
  std::string_view name;
  const Yaml_Element* value;
};

// Lists are bound as they stand, so the callee decides whether they run.
void bindArgument(YamlLangMethodRunner& self, YamlLangContext& callee, const Argument& argument) {
  const Yaml_Element* value = argument.value;
  assignArgument(callee, argument.name, value->isList() ? value : evaluateArgument(self, value));
}

// The table is walked first and the arguments evaluated afterwards, so the
// recursion into each argument does not carry the walk's frame with it.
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

constexpr std::size_t kFewArguments = 4;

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

}  // namespace

[[gnu::noinline]] StartedCall bindArguments(YamlLangMethodRunner& self, YamlLangContext& callee,
                                            const Yaml_Element& arguments) {
  if (!arguments.isHash()) return {&callee, nullptr};
  const Yaml_Table& table = arguments.getMap();
  if (table.count() > kFewArguments) {
    bindManyArguments(self, callee, table);
    return {&callee, nullptr};
  }
  Argument pending[kFewArguments];
  const std::size_t count = collectFewArguments(table, pending);
  for (std::size_t i = 0; i < count; ++i) bindArgument(self, callee, pending[i]);
  return {&callee, nullptr};
}

}  // namespace call_rule

namespace {

// What looking up a call gives: its callee, adopted by the chain, and the
// arguments to bind. Two words and no destructor, so that the frames that
// make calls need no cleanup.
struct LookedUp {
  YamlLangContext* callee;
  const Yaml_Element* arguments;
};

// Look up. Out of line, so that what finding the callee takes is gone from
// the frames that stay while the arguments are evaluated and it runs.
[[gnu::noinline]] LookedUp lookUp(YamlLangMethodRunner& self, const Yaml_Element& hash) {
  const CallEntry call = call_rule::findCall(self, hash);
  const std::string_view name = call.key.substr(1);
  ContextPtr callee = self.findMethod(&self, name);
  if (!callee) callee = call_rule::variableCallee(self, name);
  return {&self.adoptCallee(std::move(callee)), call.arguments};
}

}  // namespace

// Look up, then bind; it ends in a tail call, so it adds no frame where
// arguments recurse.
[[gnu::noinline]] StartedCall startCallByRule(YamlLangMethodRunner& self,
                                              const Yaml_Element& hash) {
  const LookedUp call = lookUp(self, hash);
  return call_rule::bindArguments(self, *call.callee, *call.arguments);
}

namespace {

// A call up to the run of its callee: by the root's site of it where the
// root keeps sites, else by the rule. Each ends in a tail call, and what
// they take is gone before evaluate runs the callee.
[[gnu::always_inline]] inline StartedCall startCall(YamlLangMethodRunner& self,
                                                    const Yaml_Element& hash) {
  if (RootCalls* root = self.rootCalls()) return startSiteCall(self, *root, hash);
  return startCallByRule(self, hash);
}

// Every item of a sequence but the last, each evaluated in turn; the last
// item is returned for evaluate to take on in its own frame.
[[gnu::noinline]] const Yaml_Element* evaluateAllButLast(YamlLangMethodRunner& self,
                                                         const Yaml_Element* list) {
  const Yaml_Items items = list->getItems();
  if (items.empty()) {
    KESP_TRACE_FAILURE_AT(list);
    call_rule::throwNoResult();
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
    if (evaluations >= kMaxEvaluationDepth) call_rule::throwTooDeep();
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
    return endEvaluations(entered, call.node);
  }
  if (kBodiesRunInCallerFrame && call.node) {
    return runInCallerFrame(static_cast<YamlLangMethodRunner&>(*call.callee), call.node, entered);
  }
  const Yaml_Element* result = call.callee->run();
  KESP_TRACE_POP();
  // Last, and given what it needs, so that nothing of this frame is kept
  // for after the run.
  return endCall(*call.callee, result, entered);
}

// Shortcuts run: a callee whose run() would be evaluate(body), as the start
// of its call says (StartedCall::node), has its body evaluated in the frame
// that started the call, as that run would evaluate it, and so does each
// callee after it that the same holds for: a body that ends in a call,
// level after level, adds no frame. Never taken in traced builds
// (call_sites.cpp), whose frames follow the calls. The run's end is this frame's end: ending
// `first` ends the callees made after it, innermost first, as their own
// frames would have one after another.
[[gnu::noinline]] const Yaml_Element* YamlLangMethodRunner::runInCallerFrame(
    YamlLangMethodRunner& first, const Yaml_Element* code, std::uint32_t entered) {
  YamlLangMethodRunner* self = &first;
  const Yaml_Element* result;
  for (;;) {
    for (;;) {
      std::uint32_t& evaluations = self->evaluationsInProgress();
      if (evaluations >= kMaxEvaluationDepth) call_rule::throwTooDeep();
      ++evaluations;
      ++entered;
      if (!code->isList()) break;
      code = evaluateAllButLast(*self, code);
    }
    if (!code->isHash()) {
      result = evaluateValue(*self, code);
      break;
    }
    const StartedCall call = startCall(*self, *code);
    if (!call.callee) {
      result = call.node;
      break;
    }
    if (call.node) {
      self = static_cast<YamlLangMethodRunner*>(call.callee);
      code = call.node;
      continue;
    }
    result = call.callee->run();
    break;
  }
  return endCall(first, result, entered);
}

}  // namespace kesp
