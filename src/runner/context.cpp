#include "runner/context.h"

#include <atomic>
#include <cstdint>
#include <new>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "runner/method_runner.h"
#include "runner/runner.h"

namespace kesp {

namespace {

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

}  // namespace

// Lookups ask this many contexts themselves before they turn to the chain's
// indexes: a few table searches cost less than keeping the index in step.
constexpr int kAskedDirectly = 6;

// The indexes below reach into contexts through this, and only this.
struct ChainIndexAccess {
  static bool& variablesEntered(YamlLangContext& c) { return c.variables.entered_; }
  static std::uint32_t& variableMark(YamlLangContext& c) { return c.variableMark_; }
  static bool& methodsEntered(YamlLangContext& c) { return c.methodsEntered_; }
  static bool variablesEntered(const VariableTable& t) { return t.entered_; }
  static std::uint32_t& methodMark(YamlLangContext& c) { return c.methodMark_; }
};

namespace {

// What a lookup along a chain would find, kept for a path of contexts from
// the root down to `top`, entered root first, so that the innermost binding
// of each name is the one the index answers with; a lookup need not walk
// every caller. A recursion a million calls deep that reads a variable of
// its outermost call, or calls a method defined only there, would otherwise
// take time proportional to the depth on every lookup.
//
// A lookup first moves `top` to the context the index is to answer for:
// contexts are entered when a lookup first passes through them and left
// when they end or when a lookup starts on another branch. Calls nest, so in
// practice each context is entered at most once and left when it returns.
// `Side` says what a context contributes: entered(c), mark(c), the size of
// its undo log, enterBindings(c) and undoTo(mark).
template <class Side>
class PathIndex {
 public:
  // Makes `context` the innermost entered context.
  void moveTo(YamlLangContext& context) {
    if (top_ == &context) return;
    if (Side::entered(context)) {
      while (top_ != &context) leaveTop();
      return;
    }
    path_.clear();
    YamlLangContext* nearest = &context;
    for (; nearest && !Side::entered(*nearest); nearest = nearest->parent) path_.push_back(nearest);
    while (top_ != nearest) leaveTop();
    for (auto it = path_.rbegin(); it != path_.rend(); ++it) enter(**it);
  }

  // Leaves `context` and every context entered after it.
  void leave(YamlLangContext& context) {
    while (Side::entered(context)) leaveTop();
  }

  void leaveAll() {
    while (top_) leaveTop();
  }

 private:
  Side& side() { return static_cast<Side&>(*this); }

  void enter(YamlLangContext& context) {
    const std::size_t size = side().logSize();
    // The log holds an entry per binding of every entered context, far
    // fewer than 2^32 in any memory; the check keeps the mark exact anyway.
    if (size >= UINT32_MAX / 2) throw std::bad_alloc();
    const auto mark = static_cast<std::uint32_t>(size);
    try {
      side().enterBindings(context);
      if (side().logSize() >= UINT32_MAX / 2) throw std::bad_alloc();
    } catch (...) {
      side().undoTo(mark);
      throw;
    }
    Side::mark(context) = mark;
    Side::entered(context) = true;
    top_ = &context;
  }

  void leaveTop() {
    YamlLangContext& context = *top_;
    side().undoTo(Side::mark(context));
    Side::entered(context) = false;
    top_ = context.parent;
  }

  YamlLangContext* top_ = nullptr;
  std::vector<YamlLangContext*> path_;  // reused by moveTo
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
  static bool& entered(YamlLangContext& c) { return ChainIndexAccess::variablesEntered(c); }
  static std::uint32_t& mark(YamlLangContext& c) { return ChainIndexAccess::variableMark(c); }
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

// Methods: the innermost context that defines each name, for the contexts
// whose methods are the entries of a body (all but the runner at the root,
// in practice); any other context that may answer is kept in `askers_`, to
// be asked in its place on the chain.
class MethodIndex : public PathIndex<MethodIndex> {
 public:
  // What findMethod would find for `name` at `context` or above.
  ContextPtr find(YamlLangContext& context, YamlLangContext* caller, std::string_view name) {
    moveTo(context);
    YamlLangContext* definer = names_.find(name);
    for (std::size_t i = askers_.size(); i > 0; --i) {
      YamlLangContext* asker = askers_[i - 1];
      if (definer && asker->depth < definer->depth) break;
      if (ContextPtr method = asker->findOwnMethod(caller, name)) return method;
    }
    return definer ? definer->findOwnMethod(caller, name) : nullptr;
  }

 private:
  friend class PathIndex<MethodIndex>;
  static bool& entered(YamlLangContext& c) { return ChainIndexAccess::methodsEntered(c); }
  static std::uint32_t& mark(YamlLangContext& c) { return ChainIndexAccess::methodMark(c); }
  std::size_t logSize() const { return names_.undo.size(); }
  void undoTo(std::size_t mark) {
    names_.undoTo(mark, [this] { askers_.pop_back(); });
  }
  void enterBindings(YamlLangContext& context) {
    const void* source = context.methodSource();
    const auto* runner = dynamic_cast<const YamlLangMethodRunner*>(&context);
    if (!source) {
      // A method runner itself, not a host's kind of one, whose body is
      // only a call: it answers exactly for the names of its '@' keys.
      if (runner && typeid(*runner) == typeid(YamlLangMethodRunner) && runner->body->isHash()) {
        bindEntries(context, *runner->body, true);
      }
      return;
    }
    // A context whose source is a body answers exactly for that body's
    // entries: contexts answer alike only when their sources are equal.
    if (runner && source == runner->body) {
      bindEntries(context, *runner->body, false);
      return;
    }
    askers_.push_back(&context);
    try {
      names_.addMarker();  // so that leaving the context drops it again
    } catch (...) {
      askers_.pop_back();
      throw;
    }
  }

  void bindEntries(YamlLangContext& context, const Yaml_Element& body, bool callsOnly) {
    body.getMap().forEach([&](std::string_view name, const Yaml_Element*) {
      if (!callsOnly || (!name.empty() && name.front() == '@')) names_.bind(name, &context);
      return true;
    });
  }

  NameTable<YamlLangContext*> names_;
  std::vector<YamlLangContext*> askers_;  // innermost last
};

}  // namespace

// What the contexts of one chain share: the pool they live in and the
// indexes of their variables and methods.
struct ContextChain {
  ContextPool pool;
  VariableIndex variables;
  MethodIndex methods;

  void leave(YamlLangContext& context) {
    variables.leave(context);
    methods.leave(context);
  }
};

void VariableTable::noteChange() { enteredTableChanges.fetch_add(1, std::memory_order_relaxed); }

constinit const Yaml_Scalar falseValue{std::string_view{}};
constinit const Yaml_Scalar trueValue{std::string_view{"1"}};

std::string callDepthMessage() {
  return "call depth limit of " + std::to_string(kMaxCallDepth) + " exceeded.";
}

YamlLangContext::YamlLangContext(YamlLangContext* parent)
    : parent(parent),
      chain_(parent ? parent->chain_ : new ContextChain),
      variables(parent ? static_cast<std::pmr::memory_resource*>(&chain_->pool)
                            : HeapResource::instance()),
      depth(parent ? parent->depth + 1 : 1),
      root_(parent ? parent->root_ : this) {
  if (depth > kMaxCallDepth) throw YamlLangError(callDepthMessage());
#if defined(KESP_FUZZ_BUDGET)
  try {
    takeFuzzStep();
  } catch (...) {
    if (!parent) delete chain_;  // no destructor runs for a constructor that throws
    throw;
  }
#endif
  if (parent) {
    // The parent is fully built by now, so asking it virtually is safe; its
    // own skip link must be fixed before it can be part of ours.
    parent->settleScope();
    scopeAbove_ = parent->methodSource() ? parent : parent->scopeAbove_;
  }
}

YamlLangContext::~YamlLangContext() {
  if (ChainIndexAccess::variablesEntered(variables) || methodsEntered_) chain_->leave(*this);
  if (!parent) delete chain_;
}

namespace {

// Every context made by new carries where it came from in front of it.
struct alignas(std::max_align_t) ContextHeader {
  ContextPool* pool;
  std::size_t bytes;
};

void* placeContext(ContextPool* pool, std::size_t size) {
  const std::size_t bytes = sizeof(ContextHeader) + size;
  void* block = pool ? pool->take(bytes) : ::operator new(bytes);
  auto* header = ::new (block) ContextHeader{pool, bytes};
  return header + 1;
}

}  // namespace

void* YamlLangContext::operator new(std::size_t size, YamlLangContext* parent) {
  return placeContext(parent ? &parent->chain_->pool : nullptr, size);
}

void* YamlLangContext::operator new(std::size_t size) { return placeContext(nullptr, size); }

void YamlLangContext::operator delete(void* p) noexcept {
  if (!p) return;
  ContextHeader* header = static_cast<ContextHeader*>(p) - 1;
  if (header->pool) header->pool->give(header, header->bytes);
  else ::operator delete(header);  // unsized: clang has sized deletes only on request
}

void YamlLangContext::operator delete(void* p, YamlLangContext*) noexcept { operator delete(p); }

void YamlLangContext::settleScope() {
  if (scopeSettled_) return;
  const void* source = methodSource();
  YamlLangContext* above = scopeAbove_;
  // Every context above has a child on this chain, so its link is settled.
  if (source && above && above->methodSource() == source) above = above->scopeAfter_;
  scopeAfter_ = above;
  scopeSettled_ = true;
}

ContextPtr YamlLangContext::findMethod(YamlLangContext* caller, std::string_view name) {
  // A loop, not a call per context: chains are as deep as the program
  // recurses. The nearest contexts that may answer are asked directly; the
  // index answers for the rest. Names that begin with '@' may match a call
  // key, which the skip links do not account for, so for them every one of
  // the nearest contexts is asked.
  YamlLangContext* ctx = this;
  if (!name.empty() && name.front() == '@') {
    for (int asked = 0; ctx; ++asked, ctx = ctx->parent) {
      if (asked == kAskedDirectly) return chain_->methods.find(*ctx, caller, name);
      if (ContextPtr method = ctx->findOwnMethod(caller, name)) return method;
    }
    return nullptr;
  }
  for (int asked = 0; ctx; ++asked) {
    if (asked == kAskedDirectly) return chain_->methods.find(*ctx, caller, name);
    if (ContextPtr method = ctx->findOwnMethod(caller, name)) return method;
    ctx->settleScope();
    ctx = ctx->scopeAfter_;
  }
  return nullptr;
}

ContextPtr YamlLangContext::findOwnMethod(YamlLangContext*, std::string_view) { return nullptr; }

const void* YamlLangContext::methodSource() const { return this; }

namespace {

[[noreturn, gnu::noinline]] void throwUnbound(std::string_view name) {
  throw YamlLangError("variable \"" + std::string(name) + "\" not found.");
}

// Out of line, so that the common lookups, answered nearby, stay small.
[[gnu::noinline]] const Yaml_Element* indexedVariable(ContextChain& chain, YamlLangContext& from,
                                                      std::string_view name) {
  if (const Yaml_Element* node = chain.variables.find(from, name)) return node;
  throwUnbound(name);
}

}  // namespace

const Yaml_Element* YamlLangContext::getVariable(std::string_view name) {
  // The nearest callers are asked directly: most reads are answered there,
  // and the index is worth keeping only for the contexts farther out.
  YamlLangContext* ctx = this;
  for (int i = 0; i < kAskedDirectly; ++i) {
    if (const auto* node = ctx->variables.find(name)) return *node;
    ctx = ctx->parent;
    if (!ctx) throwUnbound(name);
  }
  return indexedVariable(*chain_, *ctx, name);
}

void YamlLangContext::writeOutput(std::string_view text) { rootRunner(*this).writeOutput(text); }

const Yaml_Element* YamlLangBuiltInFunctionRunner::run() {
  const Yaml_Element* result = function(*this);
  if (!result) throwInternal("built-in function returned no result");
  return result;
}

const Yaml_Element* YamlLangBuiltInDelegateRunner::run() {
  if (!callback) throwInternal("built-in callback is empty");
  const Yaml_Element* result = callback(*this);
  if (!result) throwInternal("built-in callback returned no result");
  return result;
}

}  // namespace kesp
