// SPDX-License-Identifier: MIT
// YamlLangRunner: the root of every context chain. It owns the output sink
// and the built-ins ("print", "if", "nequal", "add", and callbacks entered by
// its user) and starts a program by running one named method.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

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
  /// calls the chain leaves to its root (callFromRoot) answer the same.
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

  /// A scalar holding the decimal text of value; equal values share one node,
  /// so memory grows with the number of distinct sums, not of calls.
  const Yaml_Element* makeInt(std::int32_t value);

  OutputSink outputSink;
  KeyTable<BuiltInFunction> functions;
  KeyTable<BuiltInCallback> callbacks;

 private:
  /// resolveCall(nullptr, name), remembered: a call made again and again
  /// finds its target without searching three tables. An answer stands
  /// while the name's text and the counts of functions and callbacks are
  /// what they were (the document does not change, and a table's entries
  /// never move or go, so a changed value is read through the same place).
  CallTarget rootTarget(std::string_view name);
  /// The context for `target` with `caller` as its parent; null for Nothing.
  ContextPtr makeCallee(YamlLangContext* caller, const CallTarget& target);
  /// findOwnMethod's answer, adopted by the caller's chain, except that
  /// "print", "nequal" and "add" with few arguments are handed back to run
  /// without a context.
  RootCall callFromRoot(YamlLangContext& caller, CallSite& site) override;
  struct RootMemo {
    static constexpr std::size_t kLongest = 22;  // longer names are not remembered
    char text[kLongest];
    std::uint8_t size = kLongest + 1;  // matches no name
    std::size_t functions = 0;
    std::size_t callbacks = 0;
    CallTarget target;
  };
  static constexpr std::size_t kRootMemos = 64;
  RootMemo rootMemos_[kRootMemos];
};

/// The runner at the root of context's chain.
YamlLangRunner& rootRunner(YamlLangContext& context);

}  // namespace kesp
