// SPDX-License-Identifier: MIT
// What the walk needs to know of one transform node, found the first time
// the walk asks: it asks the same transform nodes again for every source
// node, and documents never change during a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory_resource>
#include <span>
#include <string_view>
#include <vector>

#include "runner/runner.h"
#include "transform/directive.h"
#include "yaml/bytes.h"
#include "yaml/element.h"

namespace kesp {

class YamlTransformer;
struct TransformNode;
struct RecordPlan;

/// One item of a list, as the walk runs it: the templates that only write
/// or change the line state are told by what they do, so a list costs one
/// pass over its steps instead of a dispatch per node.
struct TransformStep {
  enum Op : std::uint8_t {
    Text,    // a scalar template: writes `text`
    Key,     // "kes-key" called without arguments
    Value,   // "kes-value"
    Indent,  // "kes-indent"
    Float,   // "kes-float"
    Skip,    // "kes-skip"
    Code,    // any other code template, run as a program
    Nested,  // a list or a transform hash: not a template
  };
  Op op;
#if defined(KESP_TRACING)
  mutable bool traced;  // shown to the checker (once per node, see the walk)
#endif
  std::uint32_t size;  // Text: the length of `text`
  union {
    const char* text;          // Text: readable for LineBuffer::kSlack bytes at least
    const Yaml_Element* node;  // every other op: the item itself
  };
#if defined(KESP_TRACING)
  const Yaml_Element* traceNode;  // the item, for the checker's frames and hooks
#endif

  bool isTemplate() const { return op != Nested; }
  bool isLeaf() const { return op != Code && op != Nested; }
  std::string_view textView() const { return {text, size}; }
};

/// A source key's entry in a hash transform, as kept for its position.
struct KeyChoice {
  std::string_view key;       // a view into the source, which outlives the run
  const Yaml_Element* entry;  // the transform's own entry for the key, or null
  const TransformNode* node;  // entry's description once the walk asked it, or null
};

/// What a hash (a transform hash, or a code hash applied as a transform)
/// holds under the reserved keys, and its memory of per-key entries.
struct HashParts {
  const Yaml_Element* head = nullptr;
  const Yaml_Element* foot = nullptr;
  const Yaml_Element* list = nullptr;
  const Yaml_Element* hash = nullptr;
  const Yaml_Element* scalar = nullptr;
  const Yaml_Element* anyList = nullptr;
  const Yaml_Element* anyHash = nullptr;
  const Yaml_Element* item = nullptr;
  // Bit n set when the hash has a key of n bytes (bit 63: 63 or more).
  std::uint64_t keyLengths = 0;

  // The hashes of a list mostly repeat the same keys in the same order, so
  // the answer at each position is kept and a key equal to the last one
  // there is not looked up again. Made by the first walk of the hash.
  KeyChoice* choices = nullptr;
  std::uint32_t kept = 0;  // positions held in `choices`
  // choices[0, distinct) hold keys that are pairwise distinct: a source
  // hash whose keys are those, in that order, repeats none.
  std::uint32_t distinct = 0;
  // Counts changes to `choices`, so a walk can tell that the entries it
  // matched are still in place after the walks nested in it.
  std::uint64_t changes = 0;
  std::pmr::memory_resource* resource = nullptr;  // where `choices` are made
  KeyChoice spare{};                              // the answer for a position past those kept
  // The keys of the source hash taken last, while `changes` stays
  // `takenChanges`: records loaded with shared keys hand the same array
  // over again and again, and then it needs no comparing.
  const std::string_view* takenKeys = nullptr;
  std::size_t takenCount = 0;
  std::uint64_t takenChanges = 0;
  // The leaf lists that the positions of those keys apply, in order, as
  // one record (RecordPlan, leaf_lists.h): made for `plannedCount` keys
  // while `changes` stays `plannedChanges`; `planned` is false when some
  // position's transform is not a leaf list with a pattern.
  RecordPlan* plan = nullptr;  // once made, remade in place
  std::size_t plannedCount = 0;
  std::uint64_t plannedChanges = 0;
  bool planned = false;
  /// Whether the plan was made for `count` keys taken since: keys taken
  /// are those the positions' choices hold, byte for byte, and those have
  /// not changed since the plan was made for the keys taken then. Records
  /// loaded with keys of their own (kesp-check's) share their plan so.
  bool planHolds(std::size_t count) const {
    return plannedCount == count && plannedChanges == changes;
  }

  // The descriptions of the reserved entries, once the walk asked for them.
  const TransformNode* headNode = nullptr;
  const TransformNode* footNode = nullptr;
  const TransformNode* listNode = nullptr;
  const TransformNode* hashNode = nullptr;
  const TransformNode* scalarNode = nullptr;
  const TransformNode* itemNode = nullptr;
};

struct TransformNode {
  enum Kind : std::uint8_t {
    Scalar,     // a scalar template; `literal` is its value
    List,       // `steps` are its items
    Code,       // a hash with an "@" key: a code template
    Transform,  // a hash without one
  };
  const Yaml_Element* node;  // the transform node itself
  Kind kind;
  // A list of templates that only write or change the line state: applied
  // to a source node, it nests nothing and cannot fail. It, `floats` and
  // `pattern` are the list's compiled form (compileLeafList, leaf_lists.h).
  bool leafOnly;
  // A leaf list with a "kes-float", which leaves float mode on.
  bool floats;
#if defined(KESP_TRACING)
  mutable bool traced;  // shown to the checker as code once
#endif
  // What a leaf list writes, for one whose bytes the walk can reserve at
  // once: its texts around the places where the key or the value goes.
  // The steps that write nothing ("kes-float", "kes-skip") have no part in
  // it; the walk sets float mode after the list. Small and in place: a
  // transform may hold a list per source key, and each has its node.
  struct LeafPattern {
    static constexpr std::size_t kMostSlots = 4;
    static constexpr std::uint16_t kNoText = 0xFFFF;
    std::uint32_t textBytes;  // the bytes of its texts
    // The Text steps by their index in `steps`: texts[0] before the first
    // slot, texts[k + 1] after slot k; kNoText where there is none.
    std::uint16_t texts[kMostSlots + 1];
    bool usable;          // false: the list's steps are run one by one
    std::uint8_t slots;   // at most kMostSlots
    std::uint8_t values;  // bit k set: slot k writes the value; clear: the key
    std::uint8_t keySlots;
    std::uint8_t valueSlots;
  } pattern;
  // Scalar: its value, a view of its text or of a copy that resolving
  // needed.
  std::string_view literal;
  std::span<const TransformStep> steps;  // List
  // For a code template whose call, without arguments, resolves to a callback.
  const BuiltInCallback* directive;
  // That callback, when it is one of this walk's directives that reads
  // nothing of its context.
  const WalkDirective* contextFree;
  // A hash's reserved entries; null for a code template that has none.
  HashParts* parts;

  bool isTemplate() const { return kind == Scalar || kind == Code; }
  bool hasKeyLength(std::size_t n) const {
    return parts && ((parts->keyLengths >> (n < 63 ? n : 63)) & 1);
  }

  /// A hash transform's own entry for `key`, the source key at `position`
  /// of a hash it walks (positions asked 0, 1, 2 ... in turn), or null.
  const Yaml_Element* entryFor(std::size_t position, std::string_view key) const {
    return choiceFor(position, key).entry;
  }
  /// The same as a kept choice: `node` may be filled in by the caller.
  KeyChoice& choiceFor(std::size_t position, std::string_view key) const {
    if (position < parts->kept && sameKey(parts->choices[position].key, key)) {
      return parts->choices[position];
    }
    return choose(position, key);
  }
  /// Whether the source hash repeats none of its keys: known without
  /// asking it when they are the kept keys, in order, and those are known
  /// to be distinct. If it repeats none, its keys become the kept ones.
  bool takeKeys(const Yaml_Hash& source) const { return takeKeys(source, source.getKeys()); }
  /// The same, where `keys` are the source's.
  bool takeKeys(const Yaml_Hash& source, Yaml_Keys keys) const {
    // The array taken last, with the kept keys unchanged since: all of them
    // are kept and known distinct, and taking them again would change nothing.
    if (keysTaken(keys)) return true;
    return takeNewKeys(source, keys);
  }
  /// Whether `keys` is the array taken last, with the kept keys unchanged
  /// since.
  bool keysTaken(Yaml_Keys keys) const {
    const HashParts& p = *parts;
    return keys.data() == p.takenKeys && keys.size() == p.takenCount && p.changes == p.takenChanges;
  }

  // Positions past this are looked up every time: a hash that wide is
  // rarely one of many alike.
  static constexpr std::size_t kKeptPositions = 64;

  /// Equality of two keys.
  static bool sameKey(std::string_view a, std::string_view b) { return sameBytes(a, b); }

 private:
  KeyChoice& choose(std::size_t position, std::string_view key) const;
  bool takeNewKeys(const Yaml_Hash& source, Yaml_Keys keys) const;
  std::size_t keptPrefix(Yaml_Keys keys) const;
};

/// The entries for the keys of one source hash, in turn, after the hash
/// transform took them (takeKeys): the kept ones while no walk nested in
/// this one has kept others.
class KeyWalk {
 public:
  KeyWalk(const TransformNode& ht, Yaml_Keys keys)
      : ht_(ht),
        keys_(keys),
        held_(keys.size() < ht.parts->kept ? keys.size() : ht.parts->kept),
        unchanged_(ht.parts->changes) {}

  KeyChoice& at(std::size_t i) const {
    const HashParts& p = *ht_.parts;
    return i < held_ && p.changes == unchanged_ ? p.choices[i] : ht_.choiceFor(i, keys_[i]);
  }

 private:
  const TransformNode& ht_;
  Yaml_Keys keys_;
  std::size_t held_;
  std::uint64_t unchanged_;
};

/// Every TransformNode of one walk, by node address.
class TransformNodeIndex {
 public:
  /// Calls are resolved by `runner`; `walk` tells its own directives apart.
  TransformNodeIndex(YamlLangRunner& runner, const YamlTransformer* walk)
      : runner_(runner), walk_(walk) {}
  TransformNodeIndex(const TransformNodeIndex&) = delete;
  TransformNodeIndex& operator=(const TransformNodeIndex&) = delete;

  /// The entry of t, described on the first request. Open addressing on the
  /// address: asked several times for every source node, the lookup must
  /// cost less than the lookups it saves.
  const TransformNode& of(const Yaml_Element* t) {
    if (!slots_.empty()) {
      const std::size_t mask = slots_.size() - 1;
      for (std::size_t i = slotOf(t); slots_[i].node; i = (i + 1) & mask) {
        if (slots_[i].node == t) return *slots_[i].entry;
      }
    }
    return add(t);
  }
  /// of(t) for a t that may be null.
  const TransformNode* find(const Yaml_Element* t) { return t ? &of(t) : nullptr; }

 private:
  struct Slot {
    const Yaml_Element* node;
    const TransformNode* entry;
  };
  std::size_t slotOf(const Yaml_Element* t) const {
    const std::uint64_t h =
        std::uint64_t(reinterpret_cast<std::uintptr_t>(t)) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(h >> (64 - slotBits_));
  }
  const TransformNode& add(const Yaml_Element* t);
  void describe(TransformNode& entry);
  void describeHash(TransformNode& entry);
  void compileList(TransformNode& entry);
  // What a code hash's call runs when it is a directive without arguments.
  void resolveDirective(const Yaml_Element* t, std::string_view call, const Yaml_Element* arguments,
                        const BuiltInCallback*& directive, const WalkDirective*& contextFree);
  std::string_view keep(std::string_view text);
  // A copy of a text of at most LineBuffer::kSlack bytes in as many.
  std::string_view keepPadded(std::string_view text);

  YamlLangRunner& runner_;
  const YamlTransformer* walk_;
  // Entries, steps and copied texts live as long as the walk and never
  // move; none needs a destructor.
  std::pmr::monotonic_buffer_resource store_;
  std::size_t count_ = 0;
  std::vector<Slot> slots_;
  int slotBits_ = 0;
};

}  // namespace kesp
