// SPDX-License-Identifier: MIT
// YamlLangMethodRunner: runs a method whose code is a document node.
// A scalar is a value ("@name" reads a variable), a list is a sequence, a
// hash is one call: its first "@" key in table order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runner/context.h"

namespace kesp {

/// Deepest nesting of evaluate calls on one chain; one more fails with
/// YamlLangError(evaluationDepthMessage()). Code nested inside one call
/// (sequences in sequences, calls in arguments) adds frames but no context,
/// so kMaxCallDepth alone does not bound the stack; this does. Counting to
/// 1,000,000 by recursion takes four evaluations a number (4,000,002 in
/// all) and fits; a recursion through if's arguments, three a number, stops
/// within 3 s and 1 GiB.
inline constexpr std::uint32_t kMaxEvaluationDepth = 4'100'000;
std::string evaluationDepthMessage();
/// Call depth (YamlLangContext::depth) from which the body "if" chooses is
/// run in the frame that started its call, as a method's body always is
/// (evaluate): what that saves is stack, which only a deep recursion needs,
/// and a shallow tree of calls through "if" runs faster with a frame for
/// each chosen body (tree-18 in bench/run's program section).
inline constexpr std::uint32_t kRunInCallerFrom = 1'000;

class YamlLangMethodRunner : public YamlLangContext {
 public:
  YamlLangMethodRunner(YamlLangContext* parent, const Yaml_Element* body)
      : YamlLangContext(parent), body(body) {}
  /// A runner that stands for `levels` contexts of the chain (context.h).
  YamlLangMethodRunner(YamlLangContext* parent, const Yaml_Element* body, std::uint32_t levels)
      : YamlLangContext(parent, levels), body(body) {}
  /// A runner in a block of the chain's pool (YamlLangContext::adoptInPool).
  YamlLangMethodRunner(InPool, YamlLangContext& parent, const Yaml_Element* body,
                       std::uint32_t levels)
      : YamlLangContext(InPool{}, parent, levels), body(body) {}

  /// evaluate(body).
  const Yaml_Element* run() override;
  /// A method runner for body's entry `name` when body is a hash.
  ContextPtr findOwnMethod(YamlLangContext* caller, std::string_view name) override;
  /// Evaluates code in this context; never returns null. YamlLangError
  /// "result has not assigned." for a hash without a call or an empty list.
  /// A sequence's last item is evaluated within the same call.
  virtual const Yaml_Element* evaluate(const Yaml_Element* code);
  /// evaluate(scalar) for a scalar the reader marked plain, told beforehand
  /// what it is: when `reference`, a reference to `variable` (its text
  /// after the '@'), else its own value.
  inline const Yaml_Element* evaluatePlain(const Yaml_Element* scalar, bool reference,
                                           std::string_view variable);
  /// evaluate(hash) for a call node, in a chain whose root keeps sites
  /// (`root`), told beforehand that it is one (call_sites.cpp).
  const Yaml_Element* evaluateCall(RootCalls& root, const Yaml_Element& hash);

  const Yaml_Element* const body;

 private:
  // evaluate's shortcut of a callee's run (method_runner.cpp): `first`'s
  // body `code`, and the bodies of the callees after it, evaluated in one
  // frame; `entered` evaluations made the call.
  static const Yaml_Element* runInCallerFrame(YamlLangMethodRunner& first, const Yaml_Element* code,
                                              std::uint32_t entered);
};

/// The method runner the language itself makes for a body it runs: final,
/// so it answers exactly the entries of its body and says so, which lets
/// lookups skip it where the body lacks a name. A host's own kind derives
/// from YamlLangMethodRunner instead and may answer more, so it is asked.
class YamlLangBodyRunner final : public YamlLangMethodRunner {
 public:
  YamlLangBodyRunner(YamlLangContext* parent, const Yaml_Element* body)
      : YamlLangMethodRunner(parent, body) {
    settleIfOffersNothing();
  }
  YamlLangBodyRunner(YamlLangContext* parent, const Yaml_Element* body, std::uint32_t levels)
      : YamlLangMethodRunner(parent, body, levels) {
    settleIfOffersNothing();
  }
  YamlLangBodyRunner(InPool, YamlLangContext& parent, const Yaml_Element* body,
                     std::uint32_t levels = 1)
      : YamlLangMethodRunner(InPool{}, parent, body, levels) {
    settleIfOffersNothing();
  }
  /// The keys of body when it is a hash, else nothing.
  OfferedMethods offeredMethods() const override;

 private:
  // A body that is no hash offers no name, which is known now: its link is
  // settled here rather than on the first lookup of every call. The kind
  // is said too (markBodyRunner).
  void settleIfOffersNothing() {
    markBodyRunner();
    if (parent && !body->isHash()) indexMarks.settleOffersNoName();
  }
};

// A method's context is what a recursion keeps at every level: 80 bytes on
// a 64-bit machine (its table, parent, depth, marks and body).
static_assert(sizeof(void*) != 8 || sizeof(YamlLangBodyRunner) == 80);

}  // namespace kesp
