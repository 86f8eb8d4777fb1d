// SPDX-License-Identifier: MIT
// ContextChain: what the contexts of one chain share, for runner/'s own
// files; the chain's hottest accessors, in line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "runner/chain_index.h"
#include "runner/context.h"
#include "runner/context_pool.h"
#include "runner/int_scalars.h"
#include "runner/output_sink.h"

namespace kesp {

// What the contexts of one chain share: the pool they live in, the index of
// their lookups, and where their output goes. It is the pool their tables
// draw from, so that a context finds it through its table (chain()).
struct ContextChain final : ContextPool {
  ChainIndex index;
  const OutputSink* output = nullptr;
  RootCalls* rootCalls = nullptr;
  IntScalars ints;
  YamlLangContext* root = nullptr;
  std::uint32_t evaluations = 0;
  // The callees of the calls in progress that evaluate made, innermost last.
  std::vector<YamlLangContext*> calls;
  // The block last taken from the pool for a context not yet constructed:
  // the context's constructor finds there whether its block is one. Blocks
  // placed before it, whose contexts are made after it (a context made
  // while the arguments of another's constructor are evaluated), wait in
  // `placedBefore`, latest last.
  struct Placed {
    const char* begin = nullptr;
    const char* end = nullptr;
  };
  Placed placed;
  std::vector<Placed> placedBefore;

  void place(char* block, std::size_t size) {
    if (placed.begin) placedBefore.push_back(placed);
    placed = {block, block + size};
  }
  void unplace() noexcept {
    if (placedBefore.empty()) {
      placed = {};
    } else {
      placed = placedBefore.back();
      placedBefore.pop_back();
    }
  }
  // Whether `context`, being constructed, lies in the block last placed,
  // which it then takes.
  bool takePlaced(const void* context) noexcept {
    const char* at = static_cast<const char*>(context);
    if (at < placed.begin || at >= placed.end) return false;
    unplace();
    return true;
  }

  // Ends the adopted calls above `mark`, innermost first.
  void dropCallsAbove(std::size_t mark) noexcept {
    while (calls.size() > mark) {
      YamlLangContext* callee = calls.back();
      calls.pop_back();
      YamlLangContext::endAdopted(callee);
    }
  }
};

inline ContextChain& YamlLangContext::chain() const {
  return static_cast<ContextChain&>(*static_cast<ContextPool*>(variables.resource()));
}

inline std::int32_t YamlLangContext::intOf(const Yaml_Element& scalar) {
  return chain().ints.valueOf(scalar);
}

inline RootCalls* YamlLangContext::rootCalls() const { return chain().rootCalls; }

inline YamlLangContext& YamlLangContext::adoptCallee(ContextPtr callee) {
  chain().calls.push_back(callee.get());
  return *callee.release();
}

template <class T, class... Arguments>
T& YamlLangContext::adoptInPool(Arguments... arguments) {
  ContextChain& chain = this->chain();
  void* block = chain.take(sizeof(T));
  T* callee;
  try {
    callee = ::new (block) T(InPool{}, *this, arguments...);
  } catch (...) {
    chain.give(block, sizeof(T));  // a limit: the block was never a context's
    throw;
  }
  return static_cast<T&>(adoptCallee(ContextPtr(callee)));
}

inline std::uint32_t& YamlLangContext::evaluationsInProgress() { return chain().evaluations; }

inline const Yaml_Element* YamlLangContext::endEvaluations(std::uint32_t evaluations,
                                                           const Yaml_Element* result) {
  chain().evaluations -= evaluations;
  return result;
}

}  // namespace kesp
