// SPDX-License-Identifier: MIT
// The integer scalars of a chain: decimal text made once per value, found
// again through blocks of neighbouring values.
#include "runner/int_scalars.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kesp {

namespace {

// "00" to "99", so that a number is written two digits a step.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the decimal text of value so that it ends just before `end`, where
// it is kept: no copy from a reversed buffer. Returns where the text starts.
char* formatDecimalBefore(char* end, std::int32_t value) {
  // The magnitude as unsigned, so that INT_MIN has one too.
  std::uint32_t magnitude =
      value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  char* at = end;
  while (magnitude >= 100) {
    const std::uint32_t pair = magnitude % 100 * 2;
    magnitude /= 100;
    at -= 2;
    at[0] = kDigitPairs[pair];
    at[1] = kDigitPairs[pair + 1];
  }
  if (magnitude >= 10) {
    at -= 2;
    at[0] = kDigitPairs[magnitude * 2];
    at[1] = kDigitPairs[magnitude * 2 + 1];
  } else {
    *--at = static_cast<char>('0' + magnitude);
  }
  if (value < 0) *--at = '-';
  return at;
}

// The text of value, written at the end of `digits`.
std::string_view decimalText(char (&digits)[11], std::int32_t value) {
  char* end = digits + sizeof digits;
  const char* begin = formatDecimalBefore(end, value);
  return {begin, static_cast<std::size_t>(end - begin)};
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
    : node(nodeFor<Node>(decimalText(digits, value))) {}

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
