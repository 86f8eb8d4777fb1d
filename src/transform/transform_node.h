// SPDX-License-Identifier: MIT
// What the walk needs to know of one transform node, found the first time
// the walk asks: it asks the same transform nodes again for every source
// node, and documents never change during a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

#include "runner/runner.h"
#include "transform/directive.h"
#include "yaml/element.h"
#include "yaml/scalar.h"

namespace kesp {

class YamlTransformer;

struct TransformNode {
  explicit TransformNode(const Yaml_Element* node) : node(node) {}
  TransformNode(const TransformNode&) = delete;
  TransformNode& operator=(const TransformNode&) = delete;

  const Yaml_Element* node;  // the transform node itself
  // A hash's reserved entries.
  const Yaml_Element* head = nullptr;
  const Yaml_Element* foot = nullptr;
  const Yaml_Element* list = nullptr;
  const Yaml_Element* hash = nullptr;
  const Yaml_Element* scalar = nullptr;
  const Yaml_Element* anyList = nullptr;
  const Yaml_Element* anyHash = nullptr;
  const Yaml_Element* item = nullptr;
  bool isTemplate = false;  // a hash with an "@" key: a code template
  bool isScalar = false;    // a scalar template; `literal` is its value
  // For a code template whose call, without arguments, resolves to a callback.
  const BuiltInCallback* directive = nullptr;
  // That callback, when it is one of this walk's directives that reads
  // nothing of its context.
  const WalkDirective* contextFree = nullptr;
  // A scalar template's value: a view of its text, or of `owned` when
  // resolving needed a copy (kept apart: the walk has one node per
  // template, and most values are views).
  std::string_view literal;
  std::unique_ptr<ScalarValue> owned;
  // Bit n set when the hash has a key of n bytes (bit 63: 63 or more).
  std::uint64_t keyLengths = 0;
  bool hasKeyLength(std::size_t n) const { return (keyLengths >> (n < 63 ? n : 63)) & 1; }
#if defined(KESP_TRACING)
  mutable bool traced = false;  // shown to the checker as code once
#endif

  /// A hash transform's own entry for `key`, the source key at `position`
  /// of a hash it walks (positions asked 0, 1, 2 ... in turn), or null. The
  /// hashes of a list mostly repeat the same keys in the same order, so the
  /// answer at each position is kept and a key equal to the last one there
  /// is not looked up again.
  const Yaml_Element* entryFor(std::size_t position, std::string_view key) const {
    if (choices_ && position < choices_->size() && (*choices_)[position].key == key) {
      return (*choices_)[position].entry;
    }
    return chooseEntry(position, key);
  }

 private:
  const Yaml_Element* chooseEntry(std::size_t position, std::string_view key) const;

  struct Choice {
    std::string_view key;  // a view into the source, which outlives the run
    const Yaml_Element* entry;
  };
  // Positions past this are looked up every time: a hash that wide is
  // rarely one of many alike.
  static constexpr std::size_t kKeptPositions = 64;
  // Made for hash transforms only, by their first walk: most nodes are
  // templates and never need it.
  mutable std::unique_ptr<std::vector<Choice>> choices_;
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

  YamlLangRunner& runner_;
  const YamlTransformer* walk_;
  std::deque<TransformNode> entries_;  // a deque: entries never move
  std::vector<Slot> slots_;
  int slotBits_ = 0;
};

}  // namespace kesp
