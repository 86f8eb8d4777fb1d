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
#include "yaml/element.h"
#include "yaml/key_table.h"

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

/// Whether the b.size() bytes at a are b's. Names are short and most pairs
/// compared differ early, which a loop in line tells sooner than a call.
inline bool sameBytes(const char* a, std::string_view b) {
  if (b.size() > 16) return std::string_view(a, b.size()) == b;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

/// Whether two names are the same bytes.
inline bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && sameBytes(a.data(), b);
}
struct ContextChain;

/// A context's variables. Most calls bind one or two arguments, so the
/// first two live in slots inside the context and only further ones go to
/// a KeyTable; no order among a context's names is observable (each is
/// bound once), so the slots need none. Recursion keeps a context per
/// level, so the table is kept to five words: a slot's key is its text's
/// address with the length in the top bits, and the word that names the
/// resource (or, once there is one, the KeyTable that holds it) carries
/// the table's two marks. The table tells the chain's index when it
/// changes after the index has taken it in, so that lookups never answer
/// from an outdated copy.
class VariableTable final {
 public:
  using Value = const Yaml_Element*;
  explicit VariableTable(std::pmr::memory_resource* resource)
      : home_(reinterpret_cast<std::uintptr_t>(resource)) {}
  VariableTable(const VariableTable&) = delete;
  VariableTable& operator=(const VariableTable&) = delete;
  ~VariableTable() { freeOverflow(); }

  void assign(std::string_view key, Value value) {
    if (inIndex()) ChainIndex::noteTableChange();
    if (Value* slot = find(key)) {
      *slot = value;
      return;
    }
    if (takeSlot(key, value)) return;
    overflow().table.assign(key, value);
  }

  /// assign(key, value) for a key not bound here, in a table the chain's
  /// index has not taken in: a fresh context's arguments, named by one
  /// table's keys. No search for a binding to replace.
  void assignNew(std::string_view key, Value value) {
    if (!inIndex() && takeSlot(key, value)) return;
    assign(key, value);
  }

  /// The value bound to key, or null; the place stays put while the table lives.
  Value* find(std::string_view key) {
    if (key.size() <= kLongestSlotKey) {
      // A taken slot's mark and length, as the key would have them.
      const std::uint64_t marks = kTaken | (std::uint64_t{key.size()} << kAddressBits);
      for (std::size_t i = 0; i < kSlots && (keys_[i] & kTaken); ++i) {
        if ((keys_[i] & ~kAddressMask) == marks && sameBytes(slotKey(i).data(), key)) {
          return &values_[i];
        }
      }
    }
    return hasOverflow() ? overflowTable()->table.find(key) : nullptr;
  }
  const Value* find(std::string_view key) const {
    return const_cast<VariableTable*>(this)->find(key);
  }

  /// Every binding, until visit returns false; false then.
  template <class Visit>
  bool forEach(Visit&& visit) const {
    for (std::size_t i = 0; i < kSlots && (keys_[i] & kTaken); ++i) {
      if (!visit(slotKey(i), values_[i])) return false;
    }
    return hasOverflow() ? overflowTable()->table.forEach(visit) : true;
  }

  /// Whether the chain's index holds this table's bindings; set by the index.
  bool inIndex() const { return (home_ & kInIndex) != 0; }
  void setInIndex(bool held) { home_ = held ? home_ | kInIndex : home_ & ~kInIndex; }

  /// Where the table's storage comes from.
  std::pmr::memory_resource* resource() const {
    return hasOverflow() ? overflowTable()->resource
                         : reinterpret_cast<std::pmr::memory_resource*>(home_ & ~kMarks);
  }
  /// Gives the KeyTable back to the resource now, for an owner whose
  /// resource goes before the table does; the bindings it held are gone.
  void freeOverflow() noexcept {
    if (!hasOverflow()) return;
    Overflow* overflow = overflowTable();
    std::pmr::memory_resource* resource = overflow->resource;
    overflow->~Overflow();
    resource->deallocate(overflow, sizeof(Overflow), alignof(Overflow));
    home_ = reinterpret_cast<std::uintptr_t>(resource) | (home_ & kInIndex);
  }

 private:
  struct Overflow {
    explicit Overflow(std::pmr::memory_resource* resource) : table(resource), resource(resource) {}
    KeyTable<Value> table;
    std::pmr::memory_resource* resource;
  };
  static constexpr std::size_t kSlots = 2;
  // A slot's key word: the text's address in the low 48 bits, its length
  // above, and a mark that the slot is taken. Keys that do not fit go to
  // the KeyTable.
  static constexpr int kAddressBits = 48;
  static constexpr std::uint64_t kTaken = std::uint64_t{1} << 63;
  static constexpr std::uint64_t kAddressMask = (std::uint64_t{1} << kAddressBits) - 1;
  static constexpr std::size_t kLongestSlotKey = (std::size_t{1} << (63 - kAddressBits)) - 1;
  // Marks in the low bits of home_, which points to storage aligned for 8.
  static constexpr std::uintptr_t kHasOverflow = 1;
  static constexpr std::uintptr_t kInIndex = 2;
  static constexpr std::uintptr_t kMarks = kHasOverflow | kInIndex;

  bool hasOverflow() const { return (home_ & kHasOverflow) != 0; }
  Overflow* overflowTable() const { return reinterpret_cast<Overflow*>(home_ & ~kMarks); }
  std::string_view slotKey(std::size_t i) const {
    const std::uint64_t word = keys_[i];
    const auto address = static_cast<std::uintptr_t>(word & kAddressMask);
    return {reinterpret_cast<const char*>(address),
            static_cast<std::size_t>((word & ~kTaken) >> kAddressBits)};
  }

  // Binds key in the next free slot, if there is one and the key fits.
  bool takeSlot(std::string_view key, Value value) {
    const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key.data()));
    if (key.size() > kLongestSlotKey || (address >> kAddressBits) != 0) return false;
    for (std::size_t i = 0; i < kSlots; ++i) {
      if (keys_[i] & kTaken) continue;
      keys_[i] = kTaken | (static_cast<std::uint64_t>(key.size()) << kAddressBits) | address;
      values_[i] = value;
      return true;
    }
    return false;
  }

  Overflow& overflow() {
    if (!hasOverflow()) {
      std::pmr::memory_resource* resource = this->resource();
      void* p = resource->allocate(sizeof(Overflow), alignof(Overflow));
      home_ = reinterpret_cast<std::uintptr_t>(::new (p) Overflow(resource)) | kHasOverflow |
              (home_ & kInIndex);
    }
    return *overflowTable();
  }

  std::uintptr_t home_;  // the resource, or the Overflow; and the marks
  std::uint64_t keys_[kSlots] = {};
  Value values_[kSlots] = {};
};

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
  /// Ends the adopted `callee`'s call: calls adopted after it and abandoned
  /// go first, then the callee.
  void finishCall(YamlLangContext& callee) noexcept;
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

  // Adopted calls when this context was made: each is a live context, far
  // fewer than 2^31 in any memory.
  std::uint32_t callsMark_ : 31;
  std::uint32_t pooled_ : 1;  // the block came from the chain's pool

 protected:
  /// The count of evaluations in progress on this chain, kept by the chain.
  /// A deep run moves between threads (stack_segments.h), so it cannot be per
  /// thread. A failure leaves the count of the evaluations it ended behind
  /// (no frame repairs it on the way out); callMethod puts it back.
  inline std::uint32_t& evaluationsInProgress();
  /// Takes `evaluations` off that count; returns `result`. Both in line in
  /// context_chain.h.
  inline const Yaml_Element* endEvaluations(std::uint32_t evaluations, const Yaml_Element* result);
  /// Makes `sink` the end of this chain's output; for the root only.
  void setChainOutput(const OutputSink* sink);
  /// Makes `calls` what rootCalls gives; for the root only.
  void setRootCalls(RootCalls* calls);

 public:
  /// The chain index's bookkeeping for this context (chain_index.h).
  ChainMarks indexMarks;
};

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
