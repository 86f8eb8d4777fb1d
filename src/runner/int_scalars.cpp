// SPDX-License-Identifier: MIT
// The integer scalars of a chain: decimal text made once per value, found
// again through blocks of neighbouring values.
#include "runner/int_scalars.h"

namespace kesp {

namespace {

std::size_t formatDecimal(char* out, std::int32_t value) {
  char reversed[10];
  std::size_t n = 0;
  // The magnitude as unsigned, so that INT_MIN has one too.
  std::uint32_t magnitude =
      value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  do {
    reversed[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  std::size_t length = 0;
  if (value < 0) out[length++] = '-';
  while (n > 0) out[length++] = reversed[--n];
  return length;
}

}  // namespace

namespace {

// The node for `text`, which lies in its entry: near enough to be packed.
// Returned as a prvalue, so it is made in the entry's place, which is where
// a packed node measures its text's distance from.
template <class Node>
Node nodeFor(std::string_view text) {
  if constexpr (std::is_same_v<Node, Yaml_PackedScalar>) {
    return Node(text, true);
  } else {
    return Node(text);
  }
}

}  // namespace

IntScalars::Entry::Entry(std::int32_t value)
    : node(nodeFor<Node>({digits, formatDecimal(digits, value)})) {}

const Yaml_Element* IntScalars::of(std::int32_t value) {
  const std::int32_t key = value >> kBlockBits;  // arithmetic: negatives have blocks too
  if (!last_ || key != lastKey_) {
    std::unique_ptr<Block>& block = blocks_[key];
    if (!block) block = std::make_unique<Block>();
    last_ = block.get();
    lastKey_ = key;
  }
  const Entry*& slot = (*last_)[static_cast<std::uint32_t>(value) & ((1u << kBlockBits) - 1)];
  if (!slot) slot = &entries_.emplace_back(value);
  lastMade_ = &slot->node;
  lastValue_ = value;
  return &slot->node;
}

}  // namespace kesp
