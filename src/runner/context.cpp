#include "runner/context.h"

#include <atomic>
#include <cstdint>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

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

// What the contexts of one chain share: the pool they live in, and an index
// of the variables bound along the chain, so that a lookup does not walk
// every caller. A recursion a million calls deep that reads a variable of
// its outermost call, or one that is bound nowhere, would otherwise take
// time proportional to the depth on every read.
//
// The index holds the tables of a path of contexts from the root down to
// `top`, entered root first, so the innermost binding of each name is the
// one it answers with. A lookup first moves `top` to the context it starts
// from: contexts are entered when a lookup first passes through them and
// left when they end or when a lookup starts on another branch; a change to
// an entered table makes the index start again. Calls nest, so in practice
// each context is entered at most once and left when it returns.
struct ContextChain {
  using Slot = const Yaml_Element* const*;

  ContextPool pool;
  // Name -> the table entry of the innermost entered context that binds it,
  // or null when none does.
  std::unordered_map<std::string, Slot, NameHash, NameEqual> bound;
  // What each entered binding replaced, latest last.
  struct Undo {
    Slot* entry;
    Slot previous;
  };
  std::vector<Undo> undo;
  YamlLangContext* top = nullptr;
  std::vector<YamlLangContext*> path;  // reused by moveTo
  std::uint64_t changesSeen = 0;

  // Makes `context` the innermost entered context.
  void moveTo(YamlLangContext& context) {
    const std::uint64_t changes = enteredTableChanges.load(std::memory_order_relaxed);
    if (changes != changesSeen) {
      while (top) leaveTop();
      changesSeen = changes;
    }
    if (top == &context) return;
    if (entered(context)) {
      while (top != &context) leaveTop();
      return;
    }
    path.clear();
    YamlLangContext* nearest = &context;
    for (; nearest && !entered(*nearest); nearest = nearest->parent) path.push_back(nearest);
    while (top != nearest) leaveTop();
    for (auto it = path.rbegin(); it != path.rend(); ++it) enter(**it);
  }

  static bool entered(const YamlLangContext& context) { return context.variables.entered_; }

  // Leaves `context` and every context entered after it.
  void leave(YamlLangContext& context) {
    while (entered(context)) leaveTop();
  }

 private:
  void enter(YamlLangContext& context) {
    // The log holds an entry per binding of every entered context, far
    // fewer than 2^32 in any memory; the check keeps the mark exact anyway.
    if (undo.size() + context.variables.count() >= UINT32_MAX) throw std::bad_alloc();
    const auto mark = static_cast<std::uint32_t>(undo.size());
    try {
      context.variables.forEach([this](std::string_view name, const Yaml_Element* const& value) {
        auto it = bound.find(name);
        if (it == bound.end()) it = bound.emplace(std::string(name), nullptr).first;
        undo.push_back({&it->second, it->second});
        it->second = &value;
        return true;
      });
    } catch (...) {
      undoTo(mark);
      throw;
    }
    context.undoMark_ = mark;
    context.variables.entered_ = true;
    top = &context;
  }

  void leaveTop() {
    YamlLangContext& context = *top;
    undoTo(context.undoMark_);
    context.variables.entered_ = false;
    top = context.parent;
  }

  void undoTo(std::uint32_t mark) {
    while (undo.size() > mark) {
      *undo.back().entry = undo.back().previous;
      undo.pop_back();
    }
  }
};

void VariableTable::assign(std::string_view key, const Yaml_Element* value) {
  if (entered_) enteredTableChanges.fetch_add(1, std::memory_order_relaxed);
  KeyTable::assign(key, value);
}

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
  chain_->leave(*this);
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
  // A loop, not a call per context: chains are as deep as the program recurses.
  // Names that begin with '@' may match a call key, which the shortcuts
  // below do not account for, so they ask every context.
  if (!name.empty() && name.front() == '@') {
    for (YamlLangContext* ctx = this; ctx; ctx = ctx->parent) {
      if (ContextPtr method = ctx->findOwnMethod(caller, name)) return method;
    }
    return nullptr;
  }
  for (YamlLangContext* ctx = this; ctx;) {
    if (ContextPtr method = ctx->findOwnMethod(caller, name)) return method;
    ctx->settleScope();
    ctx = ctx->scopeAfter_;
  }
  return nullptr;
}

ContextPtr YamlLangContext::findOwnMethod(YamlLangContext*, std::string_view) { return nullptr; }

const void* YamlLangContext::methodSource() const { return this; }

const Yaml_Element* YamlLangContext::getVariable(std::string_view name) {
  // The nearest callers are asked directly: most reads are answered there,
  // and the index is worth keeping only for the contexts farther out.
  constexpr int kNearby = 6;
  YamlLangContext* ctx = this;
  for (int i = 0; i < kNearby && ctx; ++i, ctx = ctx->parent) {
    if (const auto* node = ctx->variables.find(name)) return *node;
  }
  if (ctx) {
    chain_->moveTo(*ctx);
    const auto it = chain_->bound.find(name);
    if (it != chain_->bound.end() && it->second) return *it->second;
  }
  throw YamlLangError("variable \"" + std::string(name) + "\" not found.");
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
