// SPDX-License-Identifier: MIT
// The top-level runner: the program document's methods, then the built-in
// functions and the user's callbacks; the calls the chain leaves to it; the
// entry point.
#include "runner/runner.h"

#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "runner/builtins.h"
#include "runner/context_chain.h"

namespace kesp {

namespace {
// What setOutput registers: print, if, nequal and add.
constexpr std::size_t kBuiltIns = kBuiltInSignatures.size();
}  // namespace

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
    if (const auto* method = body->getMap().find(name)) return {CallTarget::DocumentMethod, *method};
  }
  if (const BuiltInFunction* function = functions.find(name)) {
    return {CallTarget::Function, nullptr, function};
  }
  if (BuiltInCallback* callback = callbacks.find(name)) {
    return {CallTarget::Callback, nullptr, nullptr, callback};
  }
  return {};
}

YamlLangRunner::CallTarget YamlLangRunner::rootTarget(std::string_view name) {
  if (name.size() > RootMemo::kLongest) return resolveCall(nullptr, name);
  // The name's place picks the memo: a call node passes the same text each time.
  RootMemo& memo = rootMemos_[(reinterpret_cast<std::uintptr_t>(name.data()) >> 3) % kRootMemos];
  if (memo.size == name.size() && std::memcmp(memo.text, name.data(), name.size()) == 0 &&
      memo.functions == functions.count() && memo.callbacks == callbacks.count()) {
    return memo.target;
  }
  const CallTarget target = resolveCall(nullptr, name);
  if (!name.empty()) std::memcpy(memo.text, name.data(), name.size());
  memo.size = static_cast<std::uint8_t>(name.size());
  memo.functions = functions.count();
  memo.callbacks = callbacks.count();
  memo.target = target;
  return target;
}

ContextPtr YamlLangRunner::findOwnMethod(YamlLangContext* caller, std::string_view name) {
  return makeCallee(caller, rootTarget(name));
}

RootCall YamlLangRunner::callFromRoot(YamlLangContext& caller, CallSite& site) {
  // The site's answer stands on the same terms as a root memo's: its
  // name's text is the node's, which does not change.
  if (!site.targetKnown || site.functions != functions.count() ||
      site.callbacks != callbacks.count()) {
    site.target = resolveCall(nullptr, site.call.key.substr(1));
    site.functions = functions.count();
    site.callbacks = callbacks.count();
    site.targetKnown = true;
  }
  site.runsDirect = false;
  if (site.target.kind == CallTarget::Function && site.argumentCount != CallSite::kManyArguments) {
    // Looked up on every call: a function's entry may be given another value.
    // A body chosen without the built-in's context runs one context short
    // of the chain it would have; a host's callback or function may walk a
    // chain's callers, so that is left to runners that have neither.
    const BuiltInFunction function = *site.target.function;
    if (function != site.directOf) {
      site.direct = directFormOf(function);
      site.directOf = function;
    }
    const DirectForm* direct = site.direct;
    if (direct && (direct->value || (callbacks.count() == 0 && functions.count() <= kBuiltIns))) {
      site.runsDirect = true;
      return {nullptr, direct};
    }
  }
  if (site.target.kind == CallTarget::DocumentMethod) {
    // What makeCallee makes, without passing it through memory: the call
    // a recursion makes at every level.
    return {&caller.adoptCallee(
                ContextPtr(new (&caller) YamlLangBodyRunner(&caller, site.target.method))),
            nullptr};
  }
  ContextPtr callee = makeCallee(&caller, site.target);
  if (!callee) return {};
  return {&caller.adoptCallee(std::move(callee)), nullptr};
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
void YamlLangRunner::registerIf() {
  functions.assign(kBuiltInSignatures[1].name, &ifBuiltIn);
}
void YamlLangRunner::registerNequal() {
  functions.assign(kBuiltInSignatures[2].name, &nequalBuiltIn);
}
void YamlLangRunner::registerAdd() {
  functions.assign(kBuiltInSignatures[3].name, &addBuiltIn);
}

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
