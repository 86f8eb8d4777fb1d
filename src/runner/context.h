// SPDX-License-Identifier: MIT
// Execution contexts of the YAML-encoded language: variables looked up along
// the chain of callers (innermost first), output passed up to the sink at the
// chain's root, and the runners of built-in operations.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <memory_resource>
#include <new>
#include <string>
#include <string_view>

#include "runner/chain_index.h"
#include "runner/lang_error.h"
#include "runner/output_sink.h"
#include "runner/variable_table.h"
#include "yaml/element.h"

namespace kesp {

/// The two shared result values: texts "" and "1".
extern const Yaml_Scalar falseValue;
extern const Yaml_Scalar trueValue;

/// Deepest chain of contexts a run may build; one more call fails with
/// YamlLangError(callDepthMessage()). The stack the interpreter runs on is
/// sized for this depth (see stack_segments.h).
inline constexpr std::uint32_t kMaxCallDepth = 4'000'000;
std::string callDepthMessage();

class YamlLangContext;
class RootCalls;
struct ContextChain;

/// A built-in operation: reads its arguments through the context it is given
/// and returns a node, never null.
using BuiltInFunction = const Yaml_Element* (*)(YamlLangContext& context);
using BuiltInCallback = std::function<const Yaml_Element*(YamlLangContext& context)>;

/// Which names a context's findOwnMethod can answer.
struct OfferedMethods {
  enum class Kind : std::uint8_t {
    Nothing,  // no name
    KeysOf,   // exactly the keys of `keys`
    Anything  // any name: it must be asked
  };
  Kind kind = Kind::Anything;
  const Yaml_Table* keys = nullptr;
};

class YamlLangContext {
 public:
  /// Raises YamlLangError when the chain would exceed kMaxCallDepth.
  explicit YamlLangContext(YamlLangContext* parent) : YamlLangContext(parent, 1) {}
  /// A context that stands for `levels` contexts of the chain (itself and
  /// the callers it takes the place of), which the call depth counts: one
  /// that binds what a built-in's context would and runs the body that
  /// context would make, which binds nothing (method_runner.cpp).
  YamlLangContext(YamlLangContext* parent, std::uint32_t levels);
  YamlLangContext(const YamlLangContext&) = delete;
  YamlLangContext& operator=(const YamlLangContext&) = delete;
  virtual ~YamlLangContext();

  /// `new (parent) T(parent, ...)` takes the context from the pool of its
  /// parent's chain, plain `new` from the heap; delete returns it to where
  /// it came from. A context must not outlive the root of its chain. The
  /// storage is aligned for 8 bytes, which every context needs.
  static void* operator new(std::size_t size, YamlLangContext* parent);
  static void* operator new(std::size_t size);
  /// Destroying: the context says where its block came from before it is
  /// destroyed, and the size given is the whole object's, so a block needs
  /// no header.
  static void operator delete(YamlLangContext* context, std::destroying_delete_t,
                              std::size_t size) noexcept;
  /// For a constructor that throws.
  static void operator delete(void* p) noexcept;
  static void operator delete(void* p, YamlLangContext* parent) noexcept;

  /// A new context, parented to `caller`, for the method or built-in `name`
  /// (without '@'), searched from this context up the chain; null if none.
  /// A call evaluated in this context asks it only where rootAnswers(name)
  /// is false, and the root's RootCalls otherwise.
  virtual ContextPtr findMethod(YamlLangContext* caller, std::string_view name);
  /// Runs the context's code; never returns null.
  virtual const Yaml_Element* run() = 0;
  /// The node bound to name here or in the nearest caller that binds it;
  /// YamlLangError "variable \"name\" not found." otherwise.
  virtual const Yaml_Element* getVariable(std::string_view name);
  /// getVariable(name), read in line where this context is the language's
  /// own body runner (markBodyRunner), whose getVariable is the base's: no
  /// virtual call, and its own table and its caller's searched here.
  inline const Yaml_Element* readVariable(std::string_view name);
  /// Passes text to the output sink at the root of the chain; InternalError
  /// when the root has none.
  virtual void writeOutput(std::string_view text);

  /// What this context itself offers under `name`, without asking its
  /// parent; findMethod walks the chain with it.
  virtual ContextPtr findOwnMethod(YamlLangContext* caller, std::string_view name);
  /// Which names findOwnMethod can answer; lookups skip a context that
  /// cannot answer a name. Defaults to any name, which is always right: a
  /// context that answers anything beyond what it says here breaks lookups.
  virtual OfferedMethods offeredMethods() const;

  /// The call that a hash with this table makes (plainCall), as the chain
  /// knows it.
  CallEntry callOf(const Yaml_Table& table);

  /// The context at the root of this one's chain (itself when it has no parent).
  YamlLangContext& chainRoot() const;
  /// How the root of this chain makes the calls it answers itself; null
  /// when the root has no such way (method_runner.h).
  inline RootCalls* rootCalls() const;  // in line in context_chain.h
  /// True when findMethod(this, name) would be the root's own answer: no
  /// context from this one to below the root answers `name`; false also
  /// when that cannot be told at once.
  bool rootAnswers(std::string_view name);
  /// What constructing a context below this one checks (the call depth
  /// limit), for a built-in that runs without a context of its own.
  void admitCallee() const {
#if defined(KESP_FUZZ_BUDGET)
    checkCallee();
#else
    if (depth + 1 > kMaxCallDepth) checkCallee();
#endif
  }
  /// A scalar holding the decimal text of value; equal values share one
  /// node for the life of the chain.
  const Yaml_Element* intScalar(std::int32_t value);
  /// scalar.getInt(), told at once for the scalar intScalar made last.
  inline std::int32_t intOf(const Yaml_Element& scalar);  // in line in context_chain.h
  /// Hands the chain `callee`, made for a call evaluated in this context,
  /// so that no frame needs a cleanup for it: a frame an exception leaves
  /// runs none, which keeps unwinding a deep run fast. The chain keeps the
  /// callee until finishCall, or until a context made before it ends (an
  /// abandoned call: those above go first, innermost first).
  inline YamlLangContext& adoptCallee(ContextPtr callee);  // in line in context_chain.h
  /// adoptCallee(ContextPtr(new (this) T(this, arguments...))) for a T
  /// that takes a block of the chain's pool as its own (InPool): the block
  /// needs no placing for the constructor to find. In line in
  /// context_chain.h, for runner/'s own files.
  template <class T, class... Arguments>
  T& adoptInPool(Arguments... arguments);
  /// Ends the adopted `callee`'s call: calls adopted after it and abandoned
  /// go first, then the callee.
  void finishCall(YamlLangContext& callee) noexcept;
  /// Ends an adopted callee the chain lets go of: `delete callee`.
  static void endAdopted(YamlLangContext* callee) noexcept;
  /// Takes `evaluations` off the chain's count of evaluations in progress
  /// (the ones that made the call) and does finishCall(callee), on
  /// callee's chain; returns `result`.
  static const Yaml_Element* endCall(YamlLangContext& callee, const Yaml_Element* result,
                                     std::uint32_t evaluations) noexcept;

  YamlLangContext* const parent;
  /// Its storage comes from the chain's pool, which is where the context
  /// finds the parts of the chain (chain()): a context needs no word of
  /// its own for them.
  VariableTable variables;
  const std::uint32_t depth;  // number of contexts on the chain, this one included (its levels)

 private:
  // What the contexts of one chain share, made by the root.
  inline ContextChain& chain() const;  // in line in context_chain.h
  // admitCallee's checks, out of line; it fails where admitCallee must.
  void checkCallee() const;

  // getVariable's work past this context's own table and its caller's,
  // which do not bind `name`.
  [[gnu::noinline]] const Yaml_Element* variableBeyondCaller(std::string_view name);

  // Adopted calls when this context was made: each is a live context, far
  // fewer than 2^30 in any memory.
  std::uint32_t callsMark_ : 30;
  std::uint32_t pooled_ : 1;      // the block came from the chain's pool
  std::uint32_t bodyRunner_ : 1;  // a YamlLangBodyRunner (markBodyRunner)

 protected:
  /// The count of evaluations in progress on this chain, kept by the chain.
  /// A deep run moves between threads (stack_segments.h), so it cannot be per
  /// thread. A failure leaves the count of the evaluations it ended behind
  /// (no frame repairs it on the way out); callMethod puts it back.
  inline std::uint32_t& evaluationsInProgress();
  /// Takes `evaluations` off that count; returns `result`. Both in line in
  /// context_chain.h.
  inline const Yaml_Element* endEvaluations(std::uint32_t evaluations, const Yaml_Element* result);
  /// Tells a constructor that its block is from the pool of its parent's
  /// chain, taken by adoptInPool.
  struct InPool {};
  /// YamlLangContext(&parent, levels) in a block adoptInPool took.
  YamlLangContext(InPool, YamlLangContext& parent, std::uint32_t levels);
  /// Says that this context is a YamlLangBodyRunner: a final kind whose
  /// getVariable is the base's, which readVariable then reads in line, and
  /// whose end endAdopted knows. A kind a host may derive from is not one.
  void markBodyRunner() { bodyRunner_ = 1; }
  /// Makes `sink` the end of this chain's output; for the root only.
  void setChainOutput(const OutputSink* sink);
  /// Makes `calls` what rootCalls gives; for the root only.
  void setRootCalls(RootCalls* calls);

 public:
  /// The chain index's bookkeeping for this context (chain_index.h).
  ChainMarks indexMarks;
};

// Shortcuts the read of a variable (getVariable, the lookup rule of
// chain_index.h) for a context whose kind reads by the base's getVariable
// (markBodyRunner): that read, its first two tables asked here.
inline const Yaml_Element* YamlLangContext::readVariable(std::string_view name) {
  if (!bodyRunner_) return getVariable(name);
  if (const Yaml_Element* const* own = variables.find(name)) return *own;
  if (parent) {
    if (const Yaml_Element* const* callers = parent->variables.find(name)) return *callers;
  }
  return variableBeyondCaller(name);
}

/// ChainIndex::rootAnswers(from, name) for a context whose skip link is
/// settled: what its marks say. A context that offers no name and links
/// on to the root leaves every name without '@' to it.
inline bool rootAnswersFromMarks(const YamlLangContext& from, std::string_view name) {
  if (!from.parent || (!name.empty() && name.front() == '@')) return false;
  const YamlLangContext* next = from.indexMarks.link();
  return from.indexMarks.offersNoName() && next && !next->parent;
}

/// from.rootAnswers(name), told in line once from's link is settled.
inline bool rootAnswersOf(YamlLangContext& from, std::string_view name) {
  return from.indexMarks.settled() ? rootAnswersFromMarks(from, name) : from.rootAnswers(name);
}

class YamlLangBuiltInFunctionRunner final : public YamlLangContext {
 public:
  YamlLangBuiltInFunctionRunner(YamlLangContext* parent, BuiltInFunction function)
      : YamlLangContext(parent), function(function) {}
  const Yaml_Element* run() override;
  OfferedMethods offeredMethods() const override { return {OfferedMethods::Kind::Nothing}; }
  BuiltInFunction function;
};

class YamlLangBuiltInDelegateRunner final : public YamlLangContext {
 public:
  YamlLangBuiltInDelegateRunner(YamlLangContext* parent, BuiltInCallback callback)
      : YamlLangContext(parent), callback(std::move(callback)) {}
  const Yaml_Element* run() override;
  OfferedMethods offeredMethods() const override { return {OfferedMethods::Kind::Nothing}; }
  BuiltInCallback callback;
};

}  // namespace kesp
