// SPDX-License-Identifier: MIT
// Lookups along a chain of contexts: the rule, and the index that shortcuts
// it. A variable or a method is looked up in a context, then in its caller,
// and so on to the root (plainVariable and plainMethod state exactly that).
// A recursion a million calls deep would make the walk as long as the
// chain on every lookup, so the nearest few contexts are asked directly and
// an index kept for the path from the root answers for the rest. Its
// answers are the rule's, whatever runs or changes between two lookups.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "yaml/element.h"

namespace kesp {

class YamlLangContext;
using ContextPtr = std::unique_ptr<YamlLangContext>;

/// The rule: the node bound to `name` in `from` or in the nearest caller
/// that binds it; null when none does.
const Yaml_Element* plainVariable(const YamlLangContext* from, std::string_view name);
/// The rule: what findOwnMethod(caller, name) of `from`, or of the nearest
/// caller that answers, gives; null when none answers.
ContextPtr plainMethod(YamlLangContext* from, YamlLangContext* caller, std::string_view name);

/// Where a context stands in its chain's index. Kept in the context so that
/// entering and leaving cost no search; only the index reads or writes it.
/// One word, as recursion keeps a context per level: a link and three
/// marks in its low bits (contexts are aligned for 8). What the undo logs
/// need of an entered context the index keeps itself, for the path.
class ChainMarks {
 public:
  /// Until the skip link is settled, the nearest context above with a
  /// method to offer; from then on the nearest one above that would not
  /// answer exactly as this one does: a failed lookup here fails in
  /// between too, so recursion does not make each call walk.
  YamlLangContext* link() const { return reinterpret_cast<YamlLangContext*>(word_ & ~kMarks); }
  void setLink(YamlLangContext* link) {
    word_ = reinterpret_cast<std::uintptr_t>(link) | (word_ & kMarks);
  }
  bool settled() const { return (word_ & kSettled) != 0; }
  /// The link of a context that joins below `parent`, whose marks are
  /// `parentMarks`, settled: a parent that offers nothing links on to what
  /// its own link names, the nearest context above it that offers something.
  void linkBelow(YamlLangContext* parent, const ChainMarks& parentMarks) {
    setLink(parentMarks.offersNoName() ? parentMarks.link() : parent);
  }
  void settle(YamlLangContext* scopeAfter, bool offersNoName) {
    word_ = reinterpret_cast<std::uintptr_t>(scopeAfter) | kSettled |
            (offersNoName ? kOffersNoName : 0) | (word_ & kMethodsEntered);
  }
  /// settle as the index would for a context that offers no name, whose
  /// link is the one it joined with: known when such a context is made.
  void settleOffersNoName() { settle(link(), true); }
  /// Answers no name without '@'; known once settled.
  bool offersNoName() const { return (word_ & kOffersNoName) != 0; }
  /// Whether the method index holds this context.
  bool methodsEntered() const { return (word_ & kMethodsEntered) != 0; }
  void setMethodsEntered(bool entered) {
    word_ = entered ? word_ | kMethodsEntered : word_ & ~kMethodsEntered;
  }

 private:
  static constexpr std::uintptr_t kSettled = 1;
  static constexpr std::uintptr_t kOffersNoName = 2;
  static constexpr std::uintptr_t kMethodsEntered = 4;
  static constexpr std::uintptr_t kMarks = kSettled | kOffersNoName | kMethodsEntered;
  std::uintptr_t word_ = 0;
};
static_assert(sizeof(ChainMarks) == sizeof(std::uintptr_t));

/// The call a hash makes: its first entry in table order whose key begins
/// with '@'; no key and null arguments when it has none.
struct CallEntry {
  std::string_view key;
  const Yaml_Element* arguments = nullptr;
};

/// The rules for one table, by walking it: the call it makes, and whether
/// every key it has begins with '@'.
CallEntry plainCall(const Yaml_Table& table);
bool plainOnlyCalls(const Yaml_Table& table);
/// Tables up to this size are walked where they are asked about: a walk of
/// a few entries costs less than finding them in a cache.
inline constexpr std::size_t kWalkedTables = 8;

/// The index of one chain, made by its root and shared by its contexts.
class ChainIndex {
 public:
  ChainIndex();
  ~ChainIndex();
  ChainIndex(const ChainIndex&) = delete;
  ChainIndex& operator=(const ChainIndex&) = delete;

  /// A context has joined the chain below its parent, which is complete.
  /// Where the parent's marks are settled, linkBelow is all it does.
  void joined(YamlLangContext& context);
  /// plainCall(table). A large table is walked once for the chain, not at
  /// every evaluation: trees do not change after loading.
  CallEntry callOf(const Yaml_Table& table);
  /// plainVariable(&from, name).
  const Yaml_Element* findVariable(YamlLangContext& from, std::string_view name);
  /// plainMethod(&from, caller, name).
  ContextPtr findMethod(YamlLangContext& from, YamlLangContext* caller, std::string_view name);
  /// True when plainMethod(&from, caller, name) is the root's own answer:
  /// no context from `from` to below the root answers `name`. False also
  /// when that cannot be told at once (a name beginning with '@').
  bool rootAnswers(YamlLangContext& from, std::string_view name);
  /// A context ends: the index forgets it and everything entered after it.
  /// Nothing to do for a context that neither index holds.
  void leave(YamlLangContext& context);
  /// A table the index holds has changed (a host wrote to a running
  /// context); every index starts again.
  static void noteTableChange();

 private:
  struct Indexes;
  const std::unique_ptr<Indexes> indexes_;
};

}  // namespace kesp
