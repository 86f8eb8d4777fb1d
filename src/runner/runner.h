// YamlLangRunner: the root of every context chain. It owns the output sink
// and the built-ins ("print", "if", "nequal", "add", and callbacks entered by
// its user) and starts a program by running one named method.
#pragma once

#include <memory>
#include <string_view>

#include "runner/method_runner.h"
#include "runner/output_sink.h"

namespace kesp {

class YamlLangRunner : public YamlLangMethodRunner {
 public:
  /// Both users pass a null parent and a document root as body.
  YamlLangRunner(YamlLangContext* parent, const Yaml_Element* body);
  ~YamlLangRunner() override;

  /// What a call by `name` resolves to at this runner, or in a method that
  /// runs directly under it: that method's own entries, the document's
  /// methods, the functions, then the callbacks. The language's lookup and
  /// the walk's shortcuts both follow this one order.
  struct CallTarget {
    enum Kind { Nothing, OwnEntry, DocumentMethod, Function, Callback } kind = Nothing;
    const Yaml_Element* method = nullptr;  // OwnEntry and DocumentMethod
    const BuiltInFunction* function = nullptr;
    BuiltInCallback* callback = nullptr;
  };
  /// The call as made in a method whose body is `methodBody` (null: made at
  /// the runner itself), its caller being this runner.
  CallTarget resolveCall(const Yaml_Element* methodBody, std::string_view name);

  /// Document methods first, then functions, then callbacks.
  ContextPtr findOwnMethod(YamlLangContext* caller, std::string_view name) override;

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
  struct IntCache;
  std::unique_ptr<IntCache> ints_;
};

/// The runner at the root of context's chain.
YamlLangRunner& rootRunner(YamlLangContext& context);

}  // namespace kesp
