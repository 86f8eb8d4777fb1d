// SPDX-License-Identifier: MIT
// YamlLangMethodRunner: runs a method whose code is a document node.
// A scalar is a value ("@name" reads a variable), a list is a sequence, a
// hash is one call: its first "@" key in table order.
#pragma once

#include "runner/context.h"

namespace kesp {

/// Deepest nesting of evaluate calls on one chain; one more fails with
/// YamlLangError(evaluationDepthMessage()). Code nested inside one call
/// (sequences in sequences, calls in arguments) adds frames but no context,
/// so kMaxCallDepth alone does not bound the stack; this does. It allows the
/// counting program its full kMaxCallDepth contexts (four evaluations per
/// three contexts).
inline constexpr std::uint32_t kMaxEvaluationDepth = 2 * kMaxCallDepth;
std::string evaluationDepthMessage();

class YamlLangMethodRunner : public YamlLangContext {
 public:
  YamlLangMethodRunner(YamlLangContext* parent, const Yaml_Element* body)
      : YamlLangContext(parent), body(body) {}

  /// evaluate(body).
  const Yaml_Element* run() override;
  /// A method runner for body's entry `name` when body is a hash.
  ContextPtr findOwnMethod(YamlLangContext* caller, std::string_view name) override;
  /// Evaluates code in this context; never returns null. YamlLangError
  /// "result has not assigned." for a hash without a call or an empty list.
  virtual const Yaml_Element* evaluate(const Yaml_Element* code);

  const Yaml_Element* const body;
};

/// The method runner the language itself makes for a body it runs: final,
/// so it answers exactly the entries of its body and says so, which lets
/// lookups skip it where the body lacks a name. A host's own kind derives
/// from YamlLangMethodRunner instead and may answer more, so it is asked.
class YamlLangBodyRunner final : public YamlLangMethodRunner {
 public:
  using YamlLangMethodRunner::YamlLangMethodRunner;
  /// The keys of body when it is a hash, else nothing.
  OfferedMethods offeredMethods() const override;
};

}  // namespace kesp
