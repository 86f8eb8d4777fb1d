#include "runner/method_runner.h"

#include <typeinfo>

namespace kesp {

namespace {

// Every call nests evaluate -> evaluateCall -> run -> evaluate, so programs
// recurse as deep as the call depth limit allows. The helpers that need big
// locals (strings, the table walk, exception handling) stay out of line to
// keep the frames on that path small.

thread_local std::uint32_t evaluationDepth = 0;

[[noreturn, gnu::noinline]] void throwTooDeep() { throw YamlLangError(evaluationDepthMessage()); }

// Counts the evaluations in progress on this thread, whose stack they share.
class EvaluationGuard {
 public:
  EvaluationGuard() {
    if (++evaluationDepth > kMaxEvaluationDepth) {
      --evaluationDepth;
      throwTooDeep();
    }
  }
  ~EvaluationGuard() { --evaluationDepth; }
  EvaluationGuard(const EvaluationGuard&) = delete;
  EvaluationGuard& operator=(const EvaluationGuard&) = delete;
};

struct CallEntry {
  std::string_view key;
  const Yaml_Element* arguments = nullptr;
};

// The first entry in table order whose key begins with '@'.
[[gnu::noinline]] CallEntry findCall(const Yaml_Element& hash) {
  CallEntry call;
  hash.getMap().forEach([&call](std::string_view key, const Yaml_Element* const& value) {
    if (key.empty() || key[0] != '@') return true;
    call = {key, value};
    return false;
  });
  return call;
}

[[noreturn, gnu::noinline]] void throwNoResult() {
  throw YamlLangError("result has not assigned.");
}

// A name that no method answers to is run as the body a variable holds.
[[gnu::noinline]] ContextPtr variableCallee(YamlLangMethodRunner& self, std::string_view name) {
  const Yaml_Element* body;
  try {
    body = self.getVariable(name);
  } catch (const YamlLangError& e) {
    throw YamlLangError("method or " + e.getMessage());
  }
  return std::make_unique<YamlLangMethodRunner>(&self, body);
}

// Lists are bound as they stand, so the callee decides whether they run;
// everything else is evaluated now, in the caller's context.
[[gnu::noinline]] void bindArguments(YamlLangMethodRunner& self, YamlLangContext& callee,
                                     const Yaml_Element& arguments) {
  arguments.getMap().forEach([&](std::string_view key, const Yaml_Element* const& value) {
    callee.variables.assign(key, value->isList() ? value : self.evaluate(value));
    return true;
  });
}

const Yaml_Element* evaluateCall(YamlLangMethodRunner& self, const Yaml_Element& hash) {
  const CallEntry call = findCall(hash);
  if (!call.arguments) throwNoResult();
  const std::string_view name = call.key.substr(1);
  ContextPtr callee = self.findMethod(&self, name);
  if (!callee) callee = variableCallee(self, name);
  if (call.arguments->isHash()) bindArguments(self, *callee, *call.arguments);
  return callee->run();
}

const Yaml_Element* evaluateSequence(YamlLangMethodRunner& self, Yaml_Items items) {
  if (items.empty()) throwNoResult();
  const std::size_t last = items.size() - 1;
  for (std::size_t i = 0; i < last; ++i) self.evaluate(items[i]);
  return self.evaluate(items[last]);
}

[[gnu::noinline]] const Yaml_Element* evaluateValue(YamlLangMethodRunner& self,
                                                     const Yaml_Element* scalar) {
  const std::string value = scalar->getString();
  if (!value.empty() && value[0] == '@') return self.getVariable(std::string_view(value).substr(1));
  return scalar;
}

}  // namespace

std::string evaluationDepthMessage() {
  return "evaluation depth limit of " + std::to_string(kMaxEvaluationDepth) + " exceeded.";
}

const Yaml_Element* YamlLangMethodRunner::run() { return evaluate(body); }

ContextPtr YamlLangMethodRunner::findOwnMethod(YamlLangContext* caller, std::string_view name) {
  if (!body->isHash()) return nullptr;
  const auto* method = body->getMap().find(name);
  if (!method) return nullptr;
  return std::make_unique<YamlLangMethodRunner>(caller, *method);
}

const void* YamlLangMethodRunner::methodSource() const {
  // A subclass may answer more than the body does (the top-level runner
  // does), so only this exact class is known to answer from its body alone.
  if (typeid(*this) != typeid(YamlLangMethodRunner)) return this;
  return body->isHash() ? body : nullptr;
}

const Yaml_Element* YamlLangMethodRunner::evaluate(const Yaml_Element* code) {
  const EvaluationGuard guard;
  if (code->isHash()) return evaluateCall(*this, *code);
  if (code->isList()) return evaluateSequence(*this, code->getItems());
  return evaluateValue(*this, code);
}

}  // namespace kesp
