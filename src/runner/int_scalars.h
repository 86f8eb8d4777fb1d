// SPDX-License-Identifier: MIT
// IntScalars: the scalars that "add" returns, one per distinct value for
// the life of a chain, so that memory grows with the number of distinct
// sums, not of calls.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <type_traits>
#include <unordered_map>

#include "yaml/element.h"

namespace kesp {

class IntScalars final {
 public:
  /// A scalar holding the decimal text of value: a '-' for a negative
  /// number, then the digits without leading zeros; the same node for the
  /// same value.
  const Yaml_Element* of(std::int32_t value);
  /// scalar.getInt(); told at once for the node made last, whose text is
  /// its value's (a counter's next sum reads the one before).
  std::int32_t valueOf(const Yaml_Element& scalar) const {
    return &scalar == lastMade_ ? lastValue_ : scalar.getInt();
  }

 private:
  // Entries live in a deque, which never moves them; a value finds its
  // entry through the block of its 16 neighbouring values, so that a run of
  // sums (a counter) costs one small slot each, not a hash node and an
  // allocation.
  // Digits and a sign: nothing to unquote. Packed (two words) where
  // addresses allow, so that an entry takes 32 bytes.
  using Node = std::conditional_t<sizeof(std::uintptr_t) == sizeof(std::uint64_t),
                                  Yaml_PackedScalar, Yaml_PlainScalar>;
  struct Entry {
    explicit Entry(std::int32_t value);
    char digits[11];
    Node node;
  };
  static constexpr int kBlockBits = 4;  // small, so that scattered values cost little more
  static_assert(sizeof(void*) != 8 || sizeof(Entry) == 32);
  using Block = std::array<const Entry*, std::size_t{1} << kBlockBits>;

  std::deque<Entry> entries_;
  std::unordered_map<std::int32_t, std::unique_ptr<Block>> blocks_;
  Block* last_ = nullptr;
  std::int32_t lastKey_ = 0;
  const Yaml_Element* lastMade_ = nullptr;  // what of() returned last, for lastValue_
  std::int32_t lastValue_ = 0;
};

}  // namespace kesp
