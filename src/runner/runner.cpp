// SPDX-License-Identifier: MIT
// The top-level runner: the program document's methods, then the built-in
// functions and the user's callbacks; the calls the chain leaves to it; the
// entry point.
#include "runner/runner.h"

#include <functional>
#include <string>
#include <string_view>

#include "runner/builtins.h"
#include "runner/context_chain.h"

namespace kesp {

YamlLangRunner::YamlLangRunner(YamlLangContext* parent, const Yaml_Element* body)
    : YamlLangMethodRunner(parent, body), RootCalls(functions, callbacks) {
  if (!parent) {
    setChainOutput(&outputSink);
    setRootCalls(this);
  }
}

YamlLangRunner::~YamlLangRunner() = default;

YamlLangRunner::CallTarget YamlLangRunner::resolveCall(const Yaml_Element* methodBody,
                                                       std::string_view name) {
  if (methodBody && methodBody->isHash()) {
    if (const auto* own = methodBody->getMap().find(name)) return {CallTarget::OwnEntry, *own};
  }
  if (body->isHash()) {
    if (const auto* method = body->getMap().find(name))
      return {CallTarget::DocumentMethod, *method};
  }
  if (const BuiltInFunction* function = functions.find(name)) {
    return {CallTarget::Function, nullptr, function};
  }
  if (BuiltInCallback* callback = callbacks.find(name)) {
    return {CallTarget::Callback, nullptr, nullptr, callback};
  }
  return {};
}

YamlLangRunner::CallTarget YamlLangRunner::resolveAtRoot(std::string_view name) {
  return resolveCall(nullptr, name);
}

ContextPtr YamlLangRunner::findOwnMethod(YamlLangContext* caller, std::string_view name) {
  // The root's answer as the call sites keep it: a call made again and
  // again finds its target without searching three tables.
  const RootAnswer* answer = answerFor(name);
  return makeCallee(caller, answer ? answer->target : resolveCall(nullptr, name));
}

ContextPtr YamlLangRunner::makeCallee(YamlLangContext* caller, const CallTarget& target) {
  switch (target.kind) {
    case CallTarget::OwnEntry:
    case CallTarget::DocumentMethod:
      return ContextPtr(new (caller) YamlLangBodyRunner(caller, target.method));
    case CallTarget::Function:
      return ContextPtr(new (caller) YamlLangBuiltInFunctionRunner(caller, *target.function));
    case CallTarget::Callback: {
      // The table outlives every call, so the runner refers to the entry
      // instead of copying whatever the callback has captured.
      BuiltInCallback call;
      if (*target.callback) call = std::ref(*target.callback);
      return ContextPtr(new (caller) YamlLangBuiltInDelegateRunner(caller, std::move(call)));
    }
    case CallTarget::Nothing: break;
  }
  return nullptr;
}

const Yaml_Element* YamlLangRunner::callMethod(std::string_view name) {
  if (name.empty() || name[0] != '@') throwInternal(lang_messages::kCallMethodName);
  const std::string_view method = name.substr(1);
  ContextPtr m = findMethod(this, method);
  if (!m) throw YamlLangError(lang_messages::methodNotFound(method));
  // A failed run leaves the count of evaluations in progress behind; the
  // next run on this runner must start from zero.
  std::uint32_t& inProgress = evaluationsInProgress();
  const std::uint32_t evaluations = inProgress;
  try {
    return m->run();
  } catch (...) {
    inProgress = evaluations;
    throw;
  }
}

void YamlLangRunner::registerPrint() {
  functions.assign(kBuiltInSignatures[0].name, &printBuiltIn);
}
void YamlLangRunner::registerIf() { functions.assign(kBuiltInSignatures[1].name, &ifBuiltIn); }
void YamlLangRunner::registerNequal() {
  functions.assign(kBuiltInSignatures[2].name, &nequalBuiltIn);
}
void YamlLangRunner::registerAdd() { functions.assign(kBuiltInSignatures[3].name, &addBuiltIn); }

void YamlLangRunner::useCallSites(bool use) { setRootCalls(use ? this : nullptr); }

void YamlLangRunner::setOutput(OutputSink sink) {
  outputSink = std::move(sink);
  registerPrint();
  registerIf();
  registerNequal();
  registerAdd();
}

const Yaml_Element* YamlLangRunner::makeInt(std::int32_t value) { return intScalar(value); }

YamlLangRunner& rootRunner(YamlLangContext& context) {
  auto* runner = dynamic_cast<YamlLangRunner*>(&context.chainRoot());
  if (!runner) throwInternal(lang_messages::kNoRunnerAtRoot);
  return *runner;
}

}  // namespace kesp
