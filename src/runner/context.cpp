// SPDX-License-Identifier: MIT
// The context base class: a chain's shared parts, where contexts are stored,
// lookups handed to the chain's index, output handed to the chain's sink;
// and the runners of built-in operations.
#include "runner/context.h"

#include <new>
#include <string>
#include <vector>

#include "runner/context_pool.h"
#include "runner/fuzz_budget.h"
#include "runner/int_scalars.h"

namespace kesp {

// What the contexts of one chain share: the pool they live in, the index of
// their lookups, and where their output goes.
struct ContextChain {
  ContextPool pool;
  ChainIndex index;
  const OutputSink* output = nullptr;
  RootCalls* rootCalls = nullptr;
  IntScalars ints;
  YamlLangContext* root = nullptr;
  std::uint32_t evaluations = 0;
  // The callees of the calls in progress that evaluate made, innermost last.
  std::vector<YamlLangContext*> calls;

  // Ends the adopted calls above `mark`, innermost first.
  void dropCallsAbove(std::size_t mark) noexcept {
    while (calls.size() > mark) {
      YamlLangContext* callee = calls.back();
      calls.pop_back();
      delete callee;
    }
  }
};

constinit const Yaml_Scalar falseValue{std::string_view{}};
constinit const Yaml_Scalar trueValue{std::string_view{"1"}};

std::string callDepthMessage() {
  return "call depth limit of " + std::to_string(kMaxCallDepth) + " exceeded.";
}

namespace {

[[noreturn, gnu::noinline]] void throwCallTooDeep() { throw YamlLangError(callDepthMessage()); }

}  // namespace

YamlLangContext::YamlLangContext(YamlLangContext* parent, std::uint32_t levels)
    : parent(parent),
      chain_(parent ? parent->chain_ : new ContextChain),
      variables(parent ? static_cast<std::pmr::memory_resource*>(&chain_->pool)
                       : HeapResource::instance()),
      depth(parent ? parent->depth + levels : 1),
      callsMark_(static_cast<std::uint32_t>(chain_->calls.size())) {
  if (!parent) chain_->root = this;
  if (depth > kMaxCallDepth) throwCallTooDeep();
#if defined(KESP_FUZZ_BUDGET)
  try {
    takeFuzzStep();
  } catch (...) {
    if (!parent) delete chain_;  // no destructor runs for a constructor that throws
    throw;
  }
#endif
  if (parent) chain_->index.joined(*this);
}

YamlLangContext::~YamlLangContext() {
  // Calls that an exception abandoned below this context end before it.
  chain_->dropCallsAbove(callsMark_);
  chain_->index.leave(*this);
  if (!parent) delete chain_;
}

namespace {

// Every context made by new carries in front of it the pool it came from,
// or null when it came from the heap. Its size is the context's own, which
// a sized delete is given, so a header of one word keeps a context of 120
// bytes in a block of 128.
struct ContextHeader {
  ContextPool* pool;
};

void* placeContext(ContextPool* pool, std::size_t size) {
  const std::size_t bytes = sizeof(ContextHeader) + size;
  if (pool && ContextPool::fromHeap(bytes)) pool = nullptr;
  void* block = pool ? pool->take(bytes) : ::operator new(bytes);
  auto* header = ::new (block) ContextHeader{pool};
  return header + 1;
}

[[noreturn, gnu::noinline]] void throwUnbound(std::string_view name) {
  throw YamlLangError(lang_messages::unboundVariable(name));
}

}  // namespace

void* YamlLangContext::operator new(std::size_t size, YamlLangContext* parent) {
  return placeContext(parent ? &parent->chain_->pool : nullptr, size);
}

void* YamlLangContext::operator new(std::size_t size) { return placeContext(nullptr, size); }

void YamlLangContext::operator delete(void* p, std::size_t size) noexcept {
  if (!p) return;
  ContextHeader* header = static_cast<ContextHeader*>(p) - 1;
  if (header->pool) header->pool->give(header, sizeof(ContextHeader) + size);
  else ::operator delete(header);  // unsized: clang has sized deletes only on request
}

// A constructor threw (a depth limit, say): the size is not known here, so a
// pool's block stays with the pool until the pool goes.
void YamlLangContext::operator delete(void* p, YamlLangContext*) noexcept {
  ContextHeader* header = static_cast<ContextHeader*>(p) - 1;
  if (!header->pool) ::operator delete(header);
}

ContextPtr YamlLangContext::findMethod(YamlLangContext* caller, std::string_view name) {
  return chain_->index.findMethod(*this, caller, name);
}

ContextPtr YamlLangContext::findOwnMethod(YamlLangContext*, std::string_view) { return nullptr; }

YamlLangContext& YamlLangContext::chainRoot() const { return *chain_->root; }

std::uint32_t& YamlLangContext::evaluationsInProgress() { return chain_->evaluations; }

RootCalls* YamlLangContext::rootCalls() const { return chain_->rootCalls; }

YamlLangContext& YamlLangContext::adoptCallee(ContextPtr callee) {
  chain_->calls.push_back(callee.get());
  return *callee.release();
}

void YamlLangContext::finishCall(YamlLangContext& callee) noexcept {
  std::vector<YamlLangContext*>& calls = chain_->calls;
  while (calls.back() != &callee) {
    YamlLangContext* abandoned = calls.back();
    calls.pop_back();
    delete abandoned;
  }
  calls.pop_back();
  delete &callee;
}

const Yaml_Element* YamlLangContext::intScalar(std::int32_t value) {
  return chain_->ints.of(value);
}

bool YamlLangContext::rootAnswers(std::string_view name) {
  return chain_->index.rootAnswers(*this, name);
}

void YamlLangContext::admitCallee() const {
  if (depth + 1 > kMaxCallDepth) throwCallTooDeep();
#if defined(KESP_FUZZ_BUDGET)
  takeFuzzStep();
#endif
}

CallEntry YamlLangContext::callOf(const Yaml_Table& table) { return chain_->index.callOf(table); }

OfferedMethods YamlLangContext::offeredMethods() const { return {OfferedMethods::Kind::Anything}; }

const Yaml_Element* YamlLangContext::getVariable(std::string_view name) {
  if (const Yaml_Element* node = chain_->index.findVariable(*this, name)) return node;
  throwUnbound(name);
}

void YamlLangContext::writeOutput(std::string_view text) {
  const OutputSink* sink = chain_->output;
  if (!sink) throwInternal(lang_messages::kNoRunnerAtRoot);
  if (!*sink) throwInternal(lang_messages::kOutputBeforeSetOutput);
  (*sink)(text);
}

void YamlLangContext::setChainOutput(const OutputSink* sink) {
  if (parent) throwInternal(lang_messages::kNoRunnerAtRoot);
  chain_->output = sink;
}

void YamlLangContext::setRootCalls(RootCalls* calls) {
  if (parent) throwInternal(lang_messages::kNoRunnerAtRoot);
  chain_->rootCalls = calls;
}

const Yaml_Element* YamlLangBuiltInFunctionRunner::run() {
  const Yaml_Element* result = function(*this);
  if (!result) throwInternal(lang_messages::kFunctionNoResult);
  return result;
}

const Yaml_Element* YamlLangBuiltInDelegateRunner::run() {
  if (!callback) throwInternal(lang_messages::kCallbackEmpty);
  const Yaml_Element* result = callback(*this);
  if (!result) throwInternal(lang_messages::kCallbackNoResult);
  return result;
}

}  // namespace kesp
