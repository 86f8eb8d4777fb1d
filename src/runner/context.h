// Execution contexts of the YAML-encoded language: variables looked up along
// the chain of callers (innermost first), output passed up to the runner,
// and the runners of built-in operations.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "yaml/element.h"
#include "yaml/error.h"
#include "runner/context_pool.h"
#include "yaml/key_table.h"

namespace kesp {

/// Every failure the language itself detects.
class YamlLangError : public Error {
 public:
  explicit YamlLangError(std::string message) : Error(std::move(message)) {}
};

/// The two shared result values: texts "" and "1".
extern const Yaml_Scalar falseValue;
extern const Yaml_Scalar trueValue;

/// Deepest chain of contexts a run may build; one more call fails with
/// YamlLangError(callDepthMessage()). The stack the interpreter runs on is
/// sized for this depth (see large_stack.h).
inline constexpr std::uint32_t kMaxCallDepth = 4'000'000;
std::string callDepthMessage();

#if defined(KESP_FUZZ_BUDGET)
/// Fuzz builds only: steps (contexts created, walk steps of the transform
/// engine) that a run may still take. A program or transform that is
/// legitimate but exponential would otherwise look like a hang to the fuzzer;
/// the step that finds the budget empty fails like a depth limit.
inline std::uint64_t fuzzStepBudget = ~std::uint64_t{0};
inline void takeFuzzStep() {
  if (fuzzStepBudget == 0) throw YamlLangError("step budget exhausted.");
  --fuzzStepBudget;
}
#endif

class YamlLangContext;
using ContextPtr = std::unique_ptr<YamlLangContext>;
struct ContextChain;

/// A context's variables: a KeyTable that records when it changes after
/// the chain's index of bindings has taken it in (see context.cpp), so that
/// lookups never answer from an outdated copy.
class VariableTable final : public KeyTable<const Yaml_Element*> {
 public:
  explicit VariableTable(std::pmr::memory_resource* resource) : KeyTable(resource) {}
  void assign(std::string_view key, const Yaml_Element* value) {
    if (entered_) noteChange();
    KeyTable::assign(key, value);
  }

 private:
  static void noteChange();
  friend struct ChainIndexAccess;
  bool entered_ = false;  // taken in by its chain's index of variables
};

/// A built-in operation: reads its arguments through the context it is given
/// and returns a node, never null.
using BuiltInFunction = const Yaml_Element* (*)(YamlLangContext& context);
using BuiltInCallback = std::function<const Yaml_Element*(YamlLangContext& context)>;

class YamlLangContext {
 public:
  /// Raises YamlLangError when the chain would exceed kMaxCallDepth.
  explicit YamlLangContext(YamlLangContext* parent);
  YamlLangContext(const YamlLangContext&) = delete;
  YamlLangContext& operator=(const YamlLangContext&) = delete;
  virtual ~YamlLangContext();

  /// `new (parent) T(parent, ...)` takes the context from the pool of its
  /// parent's chain, plain `new` from the heap; delete returns it to where
  /// it came from. A context must not outlive the root of its chain.
  static void* operator new(std::size_t size, YamlLangContext* parent);
  static void* operator new(std::size_t size);
  static void operator delete(void* p) noexcept;
  static void operator delete(void* p, YamlLangContext* parent) noexcept;

  /// A new context, parented to `caller`, for the method or built-in `name`
  /// (without '@'), searched from this context up the chain; null if none.
  virtual ContextPtr findMethod(YamlLangContext* caller, std::string_view name);
  /// Runs the context's code; never returns null.
  virtual const Yaml_Element* run() = 0;
  /// The node bound to name here or in the nearest caller that binds it;
  /// YamlLangError "variable \"name\" not found." otherwise.
  virtual const Yaml_Element* getVariable(std::string_view name);
  /// Passes text up the chain to the runner's output sink.
  virtual void writeOutput(std::string_view text);

  /// What this context itself offers under `name`, without asking its
  /// parent; findMethod walks the chain with it as a loop.
  virtual ContextPtr findOwnMethod(YamlLangContext* caller, std::string_view name);
  /// Identity of what findOwnMethod answers from: null when it never finds
  /// anything, equal for two contexts only when they answer every name
  /// alike. findMethod skips contexts it can tell would fail. Defaults to
  /// this context (always asked).
  virtual const void* methodSource() const;

  /// The context at the root of this one's chain (itself when it has no parent).
  YamlLangContext& chainRoot() const { return *root_; }

  YamlLangContext* const parent;

 private:
  // What the contexts of one chain share, made by the root (whose own table
  // stays on the heap, so that the chain's pool can go before the root's
  // members do).
  ContextChain* const chain_;

 public:
  VariableTable variables;
  const std::uint32_t depth;  // number of contexts on the chain, this one included

 private:
  friend class YamlLangMethodRunner;
  friend class YamlLangRunner;
  friend struct ChainIndexAccess;
  void settleScope();

  // How far the undo logs of the chain's indexes of methods and variables
  // reached when this context was entered in them (see context.cpp); the
  // fields are spread to fill what would be padding.
  std::uint32_t methodMark_ = 0;
  YamlLangContext* root_;
  // Kept at the root: evaluate calls in progress on this chain. A deep run
  // moves between threads (large_stack.h), so this cannot be per thread.
  std::uint32_t evaluations_ = 0;
  std::uint32_t variableMark_ = 0;
  // Nearest context above this one with a method source, and the nearest one
  // above whose source differs from this one's: a failed lookup here fails
  // in between too, so recursion does not make each call walk the chain.
  YamlLangContext* scopeAbove_ = nullptr;
  YamlLangContext* scopeAfter_ = nullptr;
  bool scopeSettled_ = false;
  bool methodsEntered_ = false;  // in the index of methods
};

class YamlLangBuiltInFunctionRunner final : public YamlLangContext {
 public:
  YamlLangBuiltInFunctionRunner(YamlLangContext* parent, BuiltInFunction function)
      : YamlLangContext(parent), function(function) {}
  const Yaml_Element* run() override;
  const void* methodSource() const override { return nullptr; }
  BuiltInFunction function;
};

class YamlLangBuiltInDelegateRunner final : public YamlLangContext {
 public:
  YamlLangBuiltInDelegateRunner(YamlLangContext* parent, BuiltInCallback callback)
      : YamlLangContext(parent), callback(std::move(callback)) {}
  const Yaml_Element* run() override;
  const void* methodSource() const override { return nullptr; }
  BuiltInCallback callback;
};

}  // namespace kesp
