// SPDX-License-Identifier: MIT
// The context base class: a chain's shared parts, where contexts are stored,
// lookups handed to the chain's index, output handed to the chain's sink;
// and the runners of built-in operations.
#include "runner/context.h"

#include <new>
#include <string>
#include <vector>

#include "runner/context_chain.h"
#include "runner/fuzz_budget.h"
#include "runner/method_runner.h"

namespace kesp {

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
      variables(parent ? parent->variables.resource()
                       : static_cast<std::pmr::memory_resource*>(new ContextChain)),
      depth(parent ? parent->depth + levels : 1),
      callsMark_(0),
      pooled_(false),
      bodyRunner_(false) {
  ContextChain& chain = this->chain();
  callsMark_ = static_cast<std::uint32_t>(chain.calls.size());
  if (!parent) chain.root = this;
  if (depth > kMaxCallDepth) throwCallTooDeep();
#if defined(KESP_FUZZ_BUDGET)
  try {
    takeFuzzStep();
  } catch (...) {
    if (!parent) delete &chain;  // no destructor runs for a constructor that throws
    throw;
  }
#endif
  if (!parent) return;
  if (parent->indexMarks.settled()) indexMarks.linkBelow(parent, parent->indexMarks);
  else chain.index.joined(*this);
  // Last, so that a block whose context failed to be made is still placed.
  pooled_ = chain.takePlaced(this);
}

// No placed block to find: adoptInPool took it from the pool, and gives it
// back if this throws.
YamlLangContext::YamlLangContext(InPool, YamlLangContext& parent, std::uint32_t levels)
    : parent(&parent),
      variables(parent.variables.resource()),
      depth(parent.depth + levels),
      callsMark_(0),
      pooled_(true),
      bodyRunner_(false) {
  ContextChain& chain = this->chain();
  callsMark_ = static_cast<std::uint32_t>(chain.calls.size());
  if (depth > kMaxCallDepth) throwCallTooDeep();
#if defined(KESP_FUZZ_BUDGET)
  takeFuzzStep();
#endif
  if (parent.indexMarks.settled()) indexMarks.linkBelow(&parent, parent.indexMarks);
  else chain.index.joined(*this);
}

YamlLangContext::~YamlLangContext() {
  ContextChain& chain = this->chain();
  // Calls that an exception abandoned below this context end before it.
  chain.dropCallsAbove(callsMark_);
  if (variables.inIndex() || indexMarks.methodsEntered()) chain.index.leave(*this);
  if (!parent) {
    // The root's table draws from the pool too, which goes with the chain.
    variables.freeOverflow();
    delete &chain;
  }
}

namespace {

[[noreturn, gnu::noinline]] void throwUnbound(std::string_view name) {
  throw YamlLangError(lang_messages::unboundVariable(name));
}

}  // namespace

// A block from the pool is noted as placed, so that the context made in it
// knows where it lives (pooled_); a block from the heap is not.
void* YamlLangContext::operator new(std::size_t size, YamlLangContext* parent) {
  if (!parent || ContextPool::fromHeap(size)) return ::operator new(size);
  ContextChain& chain = parent->chain();
  if (chain.placed.begin) chain.placedBefore.reserve(chain.placedBefore.size() + 1);
  char* block = static_cast<char*>(chain.take(size));
  chain.place(block, size);
  return block;
}

void* YamlLangContext::operator new(std::size_t size) { return ::operator new(size); }

void YamlLangContext::operator delete(YamlLangContext* context, std::destroying_delete_t,
                                      std::size_t size) noexcept {
  if (!context) return;
  void* block = dynamic_cast<void*>(context);  // the whole object's
  ContextPool* pool = context->pooled_ ? &context->chain() : nullptr;
  context->~YamlLangContext();
  if (pool) pool->give(block, size);
  else ::operator delete(block);  // unsized: clang has sized deletes only on request
}

void YamlLangContext::operator delete(void* p) noexcept { ::operator delete(p); }

// A constructor threw (a depth limit, say): the size is not known here, so a
// pool's block stays with the pool until the pool goes. The base's
// constructor takes its block only when it can no longer fail; a derived
// one that fails after that leaves a block the pool must be asked about.
void YamlLangContext::operator delete(void* p, YamlLangContext* parent) noexcept {
  if (parent) {
    ContextChain& chain = parent->chain();
    if (chain.placed.begin == p) {
      chain.unplace();
      return;
    }
    if (chain.owns(p)) return;
  }
  ::operator delete(p);
}

ContextPtr YamlLangContext::findMethod(YamlLangContext* caller, std::string_view name) {
  return chain().index.findMethod(*this, caller, name);
}

ContextPtr YamlLangContext::findOwnMethod(YamlLangContext*, std::string_view) { return nullptr; }

YamlLangContext& YamlLangContext::chainRoot() const { return *chain().root; }

void YamlLangContext::finishCall(YamlLangContext& callee) noexcept {
  std::vector<YamlLangContext*>& calls = chain().calls;
  while (calls.back() != &callee) {
    YamlLangContext* abandoned = calls.back();
    calls.pop_back();
    endAdopted(abandoned);
  }
  calls.pop_back();
  endAdopted(&callee);
}

// Shortcuts delete for the language's own body runner from the chain's
// pool, which every call of a method makes: the same destructor, called
// without the virtual dispatch (the kind is final), and the block given
// back with the size the destroying delete would be given, found without
// asking the object where it begins.
void YamlLangContext::endAdopted(YamlLangContext* callee) noexcept {
  if (callee->bodyRunner_ && callee->pooled_) {
    auto* runner = static_cast<YamlLangBodyRunner*>(callee);
    ContextPool& pool = callee->chain();
    runner->~YamlLangBodyRunner();
    pool.give(runner, sizeof(YamlLangBodyRunner));
    return;
  }
  delete callee;
}

const Yaml_Element* YamlLangContext::endCall(YamlLangContext& callee, const Yaml_Element* result,
                                             std::uint32_t evaluations) noexcept {
  callee.chain().evaluations -= evaluations;
  callee.finishCall(callee);
  return result;
}

const Yaml_Element* YamlLangContext::intScalar(std::int32_t value) {
  return chain().ints.of(value);
}

bool YamlLangContext::rootAnswers(std::string_view name) {
  return chain().index.rootAnswers(*this, name);
}

void YamlLangContext::checkCallee() const {
  if (depth + 1 > kMaxCallDepth) throwCallTooDeep();
#if defined(KESP_FUZZ_BUDGET)
  takeFuzzStep();
#endif
}

CallEntry YamlLangContext::callOf(const Yaml_Table& table) { return chain().index.callOf(table); }

OfferedMethods YamlLangContext::offeredMethods() const { return {OfferedMethods::Kind::Anything}; }

const Yaml_Element* YamlLangContext::getVariable(std::string_view name) {
  // Most reads are of the context's own arguments or its caller's: asked
  // here, the chain and its index are not needed. The rest is the index's
  // answer from the caller's caller on (plainVariable).
  if (const Yaml_Element* const* own = variables.find(name)) return *own;
  if (!parent) throwUnbound(name);
  if (const Yaml_Element* const* callers = parent->variables.find(name)) return *callers;
  return variableBeyondCaller(name);
}

const Yaml_Element* YamlLangContext::variableBeyondCaller(std::string_view name) {
  if (!parent || !parent->parent) throwUnbound(name);
  if (const Yaml_Element* node = chain().index.findVariable(*parent->parent, name)) return node;
  throwUnbound(name);
}

void YamlLangContext::writeOutput(std::string_view text) {
  const OutputSink* sink = chain().output;
  if (!sink) throwInternal(lang_messages::kNoRunnerAtRoot);
  if (!*sink) throwInternal(lang_messages::kOutputBeforeSetOutput);
  (*sink)(text);
}

void YamlLangContext::setChainOutput(const OutputSink* sink) {
  if (parent) throwInternal(lang_messages::kNoRunnerAtRoot);
  chain().output = sink;
}

void YamlLangContext::setRootCalls(RootCalls* calls) {
  if (parent) throwInternal(lang_messages::kNoRunnerAtRoot);
  chain().rootCalls = calls;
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
