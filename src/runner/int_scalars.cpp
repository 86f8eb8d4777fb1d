// SPDX-License-Identifier: MIT
// The integer scalars of a chain: decimal text made once per value, kept in
// the node where it fits, found again through blocks of neighbouring values.
#include "runner/int_scalars.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>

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

Yaml_IntScalar::Yaml_IntScalar(std::int32_t value) {
  // Written into zeros, so that the eight bytes copied are the text and
  // then zeros: no copy of a length only known now. A text of one to seven
  // bytes begins 1 to 7 bytes before `end`, so the eight bytes copied end
  // at most 7 bytes past it, within the zeros after it.
  char digits[11 + sizeof text_ - 1] = {};
  char* end = digits + 11;
  const char* begin = formatDecimalBefore(end, value);
  std::memcpy(text_, begin, sizeof text_);
  text_[kLongest] = static_cast<char>(end - begin);
}

Yaml_IntScalar::Yaml_IntScalar(const Yaml_IntScalar& before, Next) : Yaml_Element() {
  std::memcpy(text_, before.text_, sizeof text_);
  ++text_[static_cast<std::size_t>(text_[kLongest]) - 1];
}

// Each as the plain scalar of the same text answers.
std::string Yaml_IntScalar::getString() const { return Yaml_PlainScalar(getText()).getString(); }
std::int32_t Yaml_IntScalar::getInt() const { return Yaml_PlainScalar(getText()).getInt(); }
double Yaml_IntScalar::getFloat() const { return Yaml_PlainScalar(getText()).getFloat(); }
bool Yaml_IntScalar::getBool() const { return Yaml_PlainScalar(getText()).getBool(); }

IntScalars::Wide::Wide(std::int32_t value) : node(nodeFor<Node>(decimalText(digits, value))) {}

IntScalars::Block& IntScalars::blockOf(std::int32_t key) {
  // The next key past the dense blocks joins them, with the block the
  // index may hold for it.
  if (key >= 0 && static_cast<std::uint32_t>(key) == dense_.size()) {
    Block* block;
    if (const auto held = index_.find(key); held != index_.end()) {
      block = held->second;
      index_.erase(held);
    } else {
      block = &blocks_.emplace_back();
    }
    dense_.push_back(block);
    return *block;
  }
  Block*& block = index_[key];
  if (!block) block = &blocks_.emplace_back();
  return *block;
}

const Yaml_Element* IntScalars::make(std::int32_t value, std::uint32_t i) {
  Slot& slot = last_->slots[i];
  const auto bit = static_cast<std::uint16_t>(1u << i);
  // A counter's next value is the one before with its last digit raised:
  // the node made last is that value's, inline where the value fits.
  const bool next = lastMade_ && Yaml_IntScalar::fits(lastValue_) &&
                    static_cast<std::uint32_t>(value) == static_cast<std::uint32_t>(lastValue_) + 1;
  const auto* before = next ? static_cast<const Yaml_IntScalar*>(lastMade_) : nullptr;
  if (before && before->countsOnInPlace()) {
    ::new (&slot.node) Yaml_IntScalar(*before, Yaml_IntScalar::Next{});
  } else if (Yaml_IntScalar::fits(value)) {
    ::new (&slot.node) Yaml_IntScalar(value);
  } else {
    slot.wide = &wides_.emplace_back(value);
    last_->wide |= bit;
  }
  last_->made |= bit;
  return nodeAt(*last_, i);
}

}  // namespace kesp
