#include "runner/context.h"

#include "runner/runner.h"

namespace kesp {

constinit const Yaml_Scalar falseValue{std::string_view{}};
constinit const Yaml_Scalar trueValue{std::string_view{"1"}};

std::string callDepthMessage() {
  return "call depth limit of " + std::to_string(kMaxCallDepth) + " exceeded.";
}

YamlLangContext::YamlLangContext(YamlLangContext* parent)
    : parent(parent),
      pool_(parent ? parent->pool_ : new ContextPool),
      variables(parent ? static_cast<std::pmr::memory_resource*>(pool_) : HeapResource::instance()),
      depth(parent ? parent->depth + 1 : 1),
      root_(parent ? parent->root_ : this) {
  if (depth > kMaxCallDepth) throw YamlLangError(callDepthMessage());
#if defined(KESP_FUZZ_BUDGET)
  try {
    takeFuzzStep();
  } catch (...) {
    if (!parent) delete pool_;  // no destructor runs for a constructor that throws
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
  if (!parent) delete pool_;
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
  return placeContext(parent ? parent->pool_ : nullptr, size);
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
  for (const YamlLangContext* ctx = this; ctx; ctx = ctx->parent) {
    if (const auto* node = ctx->variables.find(name)) return *node;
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
