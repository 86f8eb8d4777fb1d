// SPDX-License-Identifier: MIT
// The lookup rule along a chain of contexts, and the chain's index that
// answers it without walking every caller: the nearest contexts asked
// directly, skip links over contexts that would fail alike, and indexes of
// the bindings and methods on the path from the root.
#include "runner/chain_index.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "runner/context.h"

namespace kesp {

// The rule. Each context is asked itself, then its caller, up to the root.

const Yaml_Element* plainVariable(const YamlLangContext* from, std::string_view name) {
  for (; from; from = from->parent) {
    if (const auto* node = from->variables.find(name)) return *node;
  }
  return nullptr;
}

ContextPtr plainMethod(YamlLangContext* from, YamlLangContext* caller, std::string_view name) {
  for (; from; from = from->parent) {
    if (ContextPtr method = from->findOwnMethod(caller, name)) return method;
  }
  return nullptr;
}

CallEntry plainCall(const Yaml_Table& table) {
  CallEntry call;
  table.forEach([&call](std::string_view key, const Yaml_Element* const& value) {
    if (key.empty() || key[0] != '@') return true;
    call = {key, value};
    return false;
  });
  return call;
}

bool plainOnlyCalls(const Yaml_Table& table) {
  return table.forEach(
      [](std::string_view key, const Yaml_Element*) { return !key.empty() && key.front() == '@'; });
}

// The shortcut.

namespace {

// Lookups ask this many contexts themselves before they turn to the index:
// a few table searches cost less than keeping the index in step.
constexpr int kAskedDirectly = 6;

struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const noexcept {
    return std::hash<std::string_view>{}(name);
  }
};

struct NameEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
};

// Counts changes to tables that an index has taken in. Such changes do not
// happen while a program runs (arguments are bound before a call starts),
// only when a host writes to a running context; an index that sees the
// count move rebuilds itself, whichever chain the change was made on.
std::atomic<std::uint64_t> enteredTableChanges{0};

// What the walks of a large table found, kept by its address for the life
// of the chain. The size and the call's slot are checked on every use, so
// that another table at the same address later is walked afresh.
class TableFacts {
 public:
  CallEntry callOf(const Yaml_Table& table) {
    if (table.count() <= kWalkedTables) return plainCall(table);
    const Facts& facts = of(table);
    return facts.call;
  }

  bool onlyCalls(const Yaml_Table& table) {
    if (table.count() <= kWalkedTables) return plainOnlyCalls(table);
    return of(table).onlyCalls;
  }

 private:
  struct Facts {
    std::size_t count = 0;
    CallEntry call;
    const Yaml_Element* const* callSlot = nullptr;
    bool onlyCalls = false;
  };

  const Facts& of(const Yaml_Table& table) {
    auto [it, fresh] = facts_.try_emplace(&table);
    Facts& facts = it->second;
    if (fresh || facts.count != table.count() ||
        (facts.callSlot && table.find(facts.call.key) != facts.callSlot)) {
      facts.count = table.count();
      facts.call = plainCall(table);
      facts.callSlot = facts.call.arguments ? table.find(facts.call.key) : nullptr;
      facts.onlyCalls = plainOnlyCalls(table);
    }
    return facts;
  }

  std::unordered_map<const Yaml_Table*, Facts> facts_;
};

// Who a context would answer alike with, for the names that do not begin
// with '@': null when it answers none of them, the table of its keys when
// it answers exactly those, itself when it must be asked. A table holding
// only call keys answers no such name; a call's name may match a call key,
// so those names are looked up without the skip links.
const void* scopeSourceOf(const YamlLangContext& context, TableFacts& tables) {
  const OfferedMethods offered = context.offeredMethods();
  switch (offered.kind) {
    case OfferedMethods::Kind::Nothing: return nullptr;
    case OfferedMethods::Kind::KeysOf:
      return tables.onlyCalls(*offered.keys) ? nullptr : offered.keys;
    case OfferedMethods::Kind::Anything: break;
  }
  return &context;
}

void settleScope(YamlLangContext& context, TableFacts& tables) {
  ChainMarks& marks = context.indexMarks;
  if (marks.settled()) return;
  const void* source = scopeSourceOf(context, tables);
  YamlLangContext* above = marks.link();
  // Every context above has a child on this chain, so its link is settled.
  if (source && above && scopeSourceOf(*above, tables) == source) {
    above = above->indexMarks.link();
  }
  marks.settle(above, !source);
}

// What a lookup along a chain would find, kept for a path of contexts from
// the root down to `top`, entered root first, so that the innermost binding
// of each name is the one the index answers with.
//
// A lookup first moves `top` to the context the index is to answer for:
// contexts are entered when a lookup first passes through them and left
// when they end or when a lookup starts on another branch. Calls nest, so in
// practice each context is entered at most once and left when it returns.
// `Side` says what a context contributes: entered(c), setEntered(c, bool),
// the size of its undo log, enterBindings(c) and undoTo(mark).
//
// The entered contexts are the path itself, root first: each one's mark in
// the undo log and its serial are kept here rather than in every context.
// Serials count the entered contexts: one entered later has a larger one,
// and one entered again a new one.
template <class Side>
class PathIndex {
 public:
  // Makes `context` the innermost entered context.
  void moveTo(YamlLangContext& context) {
    if (top() == &context) return;
    if (Side::entered(context)) {
      while (top() != &context) leaveTop();
      return;
    }
    path_.clear();
    YamlLangContext* nearest = &context;
    for (; nearest && !Side::entered(*nearest); nearest = nearest->parent) path_.push_back(nearest);
    while (top() != nearest) leaveTop();
    for (auto it = path_.rbegin(); it != path_.rend(); ++it) enter(**it);
  }

  // Leaves `context` and every context entered after it.
  void leave(YamlLangContext& context) {
    while (Side::entered(context)) leaveTop();
  }

  void leaveAll() {
    while (top()) leaveTop();
  }

 protected:
  // Serials stop here: no serial is reused.
  static constexpr std::uint32_t kLastSerial = UINT32_MAX;

  struct Entered {
    YamlLangContext* context;
    std::uint32_t mark;    // the undo log's size before its bindings
    std::uint32_t serial;  // see above
  };
  // The path, root first: the parent of entered_[i] is entered_[i - 1].
  const std::vector<Entered>& enteredPath() const { return entered_; }
  // The serial the next context entered takes.
  std::uint32_t nextSerial() const { return serial_ < kLastSerial ? serial_ + 1 : serial_; }
  bool serialsExhausted() const { return serial_ == kLastSerial; }

 private:
  Side& side() { return static_cast<Side&>(*this); }
  YamlLangContext* top() const { return entered_.empty() ? nullptr : entered_.back().context; }

  void enter(YamlLangContext& context) {
    const std::size_t size = side().logSize();
    // The log holds an entry per binding of every entered context, far
    // fewer than 2^32 in any memory; the check keeps the mark exact anyway.
    if (size >= UINT32_MAX / 2) throw std::bad_alloc();
    const auto mark = static_cast<std::uint32_t>(size);
    if (entered_.size() == entered_.capacity()) entered_.reserve(entered_.size() * 2 + 16);
    try {
      side().enterBindings(context);
      if (side().logSize() >= UINT32_MAX / 2) throw std::bad_alloc();
    } catch (...) {
      side().undoTo(mark);
      throw;
    }
    serial_ = nextSerial();
    entered_.push_back({&context, mark, serial_});  // room was made above
    Side::setEntered(context, true);
  }

  void leaveTop() {
    const Entered top = entered_.back();
    side().undoTo(top.mark);
    Side::setEntered(*top.context, false);
    entered_.pop_back();
  }

  std::vector<Entered> entered_;
  std::vector<YamlLangContext*> path_;  // reused by moveTo
  std::uint32_t serial_ = 0;            // the last entered context's
};

// Name -> what the innermost entered context that binds it holds there.
template <class Binding>
struct NameTable {
  std::unordered_map<std::string, Binding, NameHash, NameEqual> bound;
  // What each entered binding replaced, latest last.
  struct Undo {
    Binding* entry;
    Binding previous;
  };
  std::vector<Undo> undo;

  void bind(std::string_view name, Binding binding) {
    auto it = bound.find(name);
    if (it == bound.end()) it = bound.emplace(std::string(name), Binding{}).first;
    undo.push_back({&it->second, it->second});
    it->second = binding;
  }

  Binding find(std::string_view name) const {
    const auto it = bound.find(name);
    return it == bound.end() ? Binding{} : it->second;
  }

  // An entry that binds nothing; undoing it calls the undoer's onMarker.
  void addMarker() { undo.push_back({nullptr, Binding{}}); }

  void undoTo(std::size_t mark) {
    undoTo(mark, [] {});
  }
  template <class OnMarker>
  void undoTo(std::size_t mark, OnMarker&& onMarker) {
    while (undo.size() > mark) {
      if (undo.back().entry) *undo.back().entry = undo.back().previous;
      else onMarker();
      undo.pop_back();
    }
  }
};

// Variables: the table entry that binds each name. The entry, not its
// value, so that a value written through `find` is seen.
class VariableIndex : public PathIndex<VariableIndex> {
 public:
  using Slot = const Yaml_Element* const*;

  // The innermost binding of `name` at `context` or above; null if none.
  const Yaml_Element* find(YamlLangContext& context, std::string_view name) {
    // A table an index has taken in changes only when a host writes to a
    // running context; then the index starts again.
    const std::uint64_t changes = enteredTableChanges.load(std::memory_order_relaxed);
    if (changes != changesSeen_) {
      leaveAll();
      changesSeen_ = changes;
    }
    moveTo(context);
    const Slot slot = names_.find(name);
    return slot ? *slot : nullptr;
  }

 private:
  friend class PathIndex<VariableIndex>;
  static bool entered(const YamlLangContext& c) { return c.variables.inIndex(); }
  static void setEntered(YamlLangContext& c, bool entered) { c.variables.setInIndex(entered); }
  std::size_t logSize() const { return names_.undo.size(); }
  void undoTo(std::size_t mark) { names_.undoTo(mark); }
  void enterBindings(YamlLangContext& context) {
    context.variables.forEach([this](std::string_view name, const Yaml_Element* const& value) {
      names_.bind(name, &value);
      return true;
    });
  }

  NameTable<Slot> names_;
  std::uint64_t changesSeen_ = 0;
};

// Methods: for each body on the path (a table whose keys its contexts
// offer), its innermost entered context; for each name, the bodies on the
// path that have it. Recursion enters the same bodies again and again, so
// a body's names are taken in only when it first comes onto the path, and
// every other context costs one entry whatever its body's size. Any
// context that may answer anything is kept in `askers_`, to be asked in its
// place on the chain.
//
// A name that many bodies on the path have keeps its last answer: the
// deepest context defining it at or above where it was asked. A lookup on
// that path, or a few contexts below it, starts from that answer instead
// of asking every body, so that a recursion through many bodies that
// define one name does not pay for all of them at every level.
class MethodIndex : public PathIndex<MethodIndex> {
 public:
  // What plainMethod would find for `name` at `context` or above.
  ContextPtr find(YamlLangContext& context, YamlLangContext* caller, std::string_view name) {
    moveTo(context);
    YamlLangContext* definer = nullptr;
    if (const auto it = names_.find(name); it != names_.end()) {
      definer = definerOf(it->second, context, name);
    }
    for (std::size_t i = askers_.size(); i > 0; --i) {
      YamlLangContext* asker = askers_[i - 1];
      if (definer && asker->depth < definer->depth) break;
      if (ContextPtr method = asker->findOwnMethod(caller, name)) return method;
    }
    return definer ? definer->findOwnMethod(caller, name) : nullptr;
  }

 private:
  friend class PathIndex<MethodIndex>;
  struct Body {
    YamlLangContext* innermost = nullptr;  // null while no context of it is entered
  };
  using Bodies = std::vector<Body*>;  // on the path, in the order they came onto it
  struct Name {
    Bodies bodies;
    // The last answer: the deepest context defining the name at or above
    // the context it was asked at, which is known by its serial and depth
    // only, as it may have ended since. No answer while askedSerial is 0.
    std::uint32_t askedSerial = 0;
    std::uint32_t askedDepth = 0;
    std::uint32_t definerDepth = 0;
    YamlLangContext* definer = nullptr;
  };

  // Names that fewer bodies have are answered by asking each body: that
  // costs less than keeping and checking an answer.
  static constexpr std::size_t kAskedBodies = 8;

  // The innermost of the bodies' contexts: the deepest entered context
  // defining the name.
  static YamlLangContext* deepestOf(const Bodies& bodies) {
    YamlLangContext* definer = nullptr;
    for (const Body* body : bodies) {
      if (!definer || body->innermost->depth > definer->depth) definer = body->innermost;
    }
    return definer;
  }

  static bool defines(const YamlLangContext& context, std::string_view name) {
    const OfferedMethods offered = context.offeredMethods();
    return offered.kind == OfferedMethods::Kind::KeysOf && offered.keys->find(name);
  }

  // deepestOf(entry.bodies) for the path down to `top`, the innermost
  // entered context.
  YamlLangContext* definerOf(Name& entry, YamlLangContext& top, std::string_view name) {
    // Once serials run out, answers are no longer kept.
    if (entry.bodies.size() <= kAskedBodies || serialsExhausted()) {
      return deepestOf(entry.bodies);
    }
    YamlLangContext* definer = nullptr;
    if (!fromLastAnswer(entry, name, definer)) definer = deepestOf(entry.bodies);
    entry.askedSerial = enteredPath().back().serial;
    entry.askedDepth = top.depth;
    entry.definer = definer;
    entry.definerDepth = definer ? definer->depth : 0;
    return definer;
  }

  // The answer at the top of the path told by the last one, if it tells it
  // at once. A context entered no later than the one asked at and still
  // entered was on its path, and holds the same answer unless that lay
  // below it; contexts entered later are asked on the way up to such a
  // context, a few of them (asking one costs several steps of deepestOf).
  bool fromLastAnswer(const Name& entry, std::string_view name, YamlLangContext*& definer) const {
    if (entry.askedSerial == 0) return false;
    const std::size_t budget = std::max(kAskedBodies, entry.bodies.size() / 8);
    const std::vector<Entered>& path = enteredPath();
    std::size_t at = path.size() - 1;
    for (std::size_t steps = 0; path[at].serial > entry.askedSerial; ++steps) {
      if (defines(*path[at].context, name)) {
        definer = path[at].context;
        return true;
      }
      if (steps == budget || at == 0) return false;
      --at;
    }
    const YamlLangContext* context = path[at].context;
    if (entry.definer && entry.definerDepth > context->depth) return false;
    definer = entry.definer;
    return true;
  }

  // One step to take back: a body's innermost context restored, a name's
  // last body dropped, or (neither) the last asker dropped.
  struct Undo {
    Body* body;
    YamlLangContext* previous;
    Bodies* named;
  };

  static bool entered(const YamlLangContext& c) { return c.indexMarks.methodsEntered(); }
  static void setEntered(YamlLangContext& c, bool entered) {
    c.indexMarks.setMethodsEntered(entered);
  }
  std::size_t logSize() const { return log_.size(); }

  void undoTo(std::size_t mark) {
    while (log_.size() > mark) {
      const Undo& undo = log_.back();
      if (undo.body) undo.body->innermost = undo.previous;
      else if (undo.named) undo.named->pop_back();
      else askers_.pop_back();
      log_.pop_back();
    }
  }

  // Room for one more undo entry, taken before the change it undoes, so
  // that logging it cannot fail after the change is made.
  void reserveUndo() {
    if (log_.size() == log_.capacity()) log_.reserve(log_.size() * 2 + 16);
  }

  void enterBindings(YamlLangContext& context) {
    const OfferedMethods offered = context.offeredMethods();
    switch (offered.kind) {
      case OfferedMethods::Kind::Nothing: return;
      case OfferedMethods::Kind::KeysOf: {
        Body& body = bodies_[offered.keys];
        if (!body.innermost) {
          offered.keys->forEach([&](std::string_view name, const Yaml_Element*) {
            auto it = names_.find(name);
            if (it == names_.end()) it = names_.emplace(std::string(name), Name{}).first;
            reserveUndo();
            it->second.bodies.push_back(&body);
            log_.push_back({nullptr, nullptr, &it->second.bodies});
            return true;
          });
        }
        reserveUndo();
        log_.push_back({&body, body.innermost, nullptr});
        body.innermost = &context;
        return;
      }
      case OfferedMethods::Kind::Anything: break;
    }
    reserveUndo();
    askers_.push_back(&context);
    log_.push_back({nullptr, nullptr, nullptr});  // so that leaving the context drops it again
  }

  std::unordered_map<const Yaml_Table*, Body> bodies_;  // nodes stay where they are
  std::unordered_map<std::string, Name, NameHash, NameEqual> names_;
  std::vector<Undo> log_;
  std::vector<YamlLangContext*> askers_;  // innermost last
};

// Out of line, so that the common lookups, answered nearby, stay small.
[[gnu::noinline]] const Yaml_Element* indexedVariable(VariableIndex& index, YamlLangContext& from,
                                                      std::string_view name) {
  return index.find(from, name);
}

}  // namespace

struct ChainIndex::Indexes {
  VariableIndex variables;
  MethodIndex methods;
  TableFacts tables;
};

ChainIndex::ChainIndex() : indexes_(std::make_unique<Indexes>()) {}
ChainIndex::~ChainIndex() = default;

void ChainIndex::joined(YamlLangContext& context) {
  // The parent is fully built by now, so asking it virtually is safe; its
  // own skip link must be fixed before it can be part of ours.
  YamlLangContext& parent = *context.parent;
  settleScope(parent, indexes_->tables);
  context.indexMarks.linkBelow(&parent, parent.indexMarks);
}

CallEntry ChainIndex::callOf(const Yaml_Table& table) { return indexes_->tables.callOf(table); }

const Yaml_Element* ChainIndex::findVariable(YamlLangContext& from, std::string_view name) {
  // Most reads are answered by the nearest callers; the index is worth
  // keeping only for the contexts farther out.
  YamlLangContext* ctx = &from;
  for (int i = 0; i < kAskedDirectly; ++i) {
    if (const auto* node = ctx->variables.find(name)) return *node;
    ctx = ctx->parent;
    if (!ctx) return nullptr;
  }
  return indexedVariable(indexes_->variables, *ctx, name);
}

ContextPtr ChainIndex::findMethod(YamlLangContext& from, YamlLangContext* caller,
                                  std::string_view name) {
  // A loop, not a call per context: chains are as deep as the program
  // recurses. Names that begin with '@' may match a call key, which the
  // skip links do not account for, so for them every one of the nearest
  // contexts is asked.
  YamlLangContext* ctx = &from;
  if (!name.empty() && name.front() == '@') {
    for (int asked = 0; ctx; ++asked, ctx = ctx->parent) {
      if (asked == kAskedDirectly) return indexes_->methods.find(*ctx, caller, name);
      if (ContextPtr method = ctx->findOwnMethod(caller, name)) return method;
    }
    return nullptr;
  }
  for (int asked = 0; ctx; ++asked) {
    if (asked == kAskedDirectly) return indexes_->methods.find(*ctx, caller, name);
    if (ContextPtr method = ctx->findOwnMethod(caller, name)) return method;
    settleScope(*ctx, indexes_->tables);
    ctx = ctx->indexMarks.link();
  }
  return nullptr;
}

bool ChainIndex::rootAnswers(YamlLangContext& from, std::string_view name) {
  if (!from.parent || (!name.empty() && name.front() == '@')) return false;
  settleScope(from, indexes_->tables);
  return rootAnswersFromMarks(from, name);
}

void ChainIndex::leave(YamlLangContext& context) {
  if (context.variables.inIndex()) indexes_->variables.leave(context);
  if (context.indexMarks.methodsEntered()) indexes_->methods.leave(context);
}

void ChainIndex::noteTableChange() { enteredTableChanges.fetch_add(1, std::memory_order_relaxed); }

}  // namespace kesp
