// SPDX-License-Identifier: MIT
// YamlLangRunner: the root of every context chain. It owns the output sink
// and the built-ins ("print", "if", "nequal", "add", and callbacks entered by
// its user) and starts a program by running one named method.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "runner/call_sites.h"
#include "runner/method_runner.h"
#include "runner/output_sink.h"

namespace kesp {

class YamlLangRunner : public YamlLangMethodRunner, private RootCalls {
 public:
  /// Both users pass a null parent and a document root as body.
  YamlLangRunner(YamlLangContext* parent, const Yaml_Element* body);
  ~YamlLangRunner() override;

  /// What a call by `name` resolves to at this runner, or in a method that
  /// runs directly under it: that method's own entries, the document's
  /// methods, the functions, then the callbacks. The language's lookup and
  /// the walk's shortcuts both follow this one order.
  using CallTarget = kesp::CallTarget;
  /// The call as made in a method whose body is `methodBody` (null: made at
  /// the runner itself), its caller being this runner.
  CallTarget resolveCall(const Yaml_Element* methodBody, std::string_view name);

  /// Document methods first, then functions, then callbacks. Final: the
  /// calls the chain leaves to its root (RootCalls::call) answer the same.
  ContextPtr findOwnMethod(YamlLangContext* caller, std::string_view name) final;

  /// Runs the method named "@name"; YamlLangError "\"name\" not found." if
  /// neither the document nor the built-ins define it.
  const Yaml_Element* callMethod(std::string_view name);

  void registerPrint();
  void registerIf();
  void registerNequal();
  void registerAdd();
  /// Stores the sink, where every context of the chain writes its output,
  /// then registers the four built-ins (builtins.h).
  void setOutput(OutputSink sink);
  /// Whether the calls of this runner's chain go through the call sites
  /// (call_sites.h), as they do from the start, or by the rule alone
  /// (method_runner.cpp), which they give the same answers as; for tests
  /// that hold the two equal. Set before a run, not during one.
  void useCallSites(bool use);

  /// A scalar holding the decimal text of value; equal values share one node,
  /// so memory grows with the number of distinct sums, not of calls.
  const Yaml_Element* makeInt(std::int32_t value);

  OutputSink outputSink;
  KeyTable<BuiltInFunction> functions;
  KeyTable<BuiltInCallback> callbacks;

 private:
  /// resolveCall(nullptr, name), for the call sites.
  CallTarget resolveAtRoot(std::string_view name) override;
  /// The context for `target` with `caller` as its parent; null for Nothing.
  ContextPtr makeCallee(YamlLangContext* caller, const CallTarget& target) override;
};

/// The runner at the root of context's chain.
YamlLangRunner& rootRunner(YamlLangContext& context);

}  // namespace kesp
