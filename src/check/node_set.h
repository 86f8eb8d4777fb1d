// SPDX-License-Identifier: MIT
// A set of nodes by address, for what a run's hooks see many times over: one
// array of slots probed in turn from a slot chosen by the address, grown
// to twice its size when half full. A run that matches 100000 transform
// entries adds each in a few steps, where a list kept sorted was sorted
// again every few thousand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "yaml/element.h"

namespace kesp::check {

class NodeSet {
 public:
  /// Adds `node`, which is not null; false when it was there already.
  bool insert(const Yaml_Element* node) {
    if (2 * (count_ + 1) > slots_.size()) grow();
    const Yaml_Element*& slot = slots_[slotOf(node)];
    if (slot) return false;
    slot = node;
    ++count_;
    return true;
  }

  bool contains(const Yaml_Element* node) const {
    return node && !slots_.empty() && slots_[slotOf(node)] == node;
  }

  std::size_t size() const { return count_; }

 private:
  // The slot that holds `node`, or the empty one where it would go. The
  // slots are a power of two in number and never all full.
  std::size_t slotOf(const Yaml_Element* node) const {
    const std::size_t mask = slots_.size() - 1;
    // Nodes are aligned: the low bits of an address tell nothing, and the
    // multiplication spreads the others over the high bits taken.
    const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(node));
    std::size_t i = static_cast<std::size_t>((address * 0x9E3779B97F4A7C15u) >> 32);
    while (true) {
      i &= mask;
      if (!slots_[i] || slots_[i] == node) return i;
      ++i;
    }
  }

  void grow() {
    std::vector<const Yaml_Element*> old(slots_.empty() ? 16 : 2 * slots_.size(), nullptr);
    old.swap(slots_);
    for (const Yaml_Element* node : old) {
      if (node) slots_[slotOf(node)] = node;
    }
  }

  std::vector<const Yaml_Element*> slots_;
  std::size_t count_ = 0;
};

}  // namespace kesp::check
