// SPDX-License-Identifier: MIT
// IntScalars: the scalars that "add" returns, one per distinct value for
// the life of a chain, so that memory grows with the number of distinct
// sums, not of calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "yaml/element.h"

namespace kesp {

/// A scalar whose decimal text, up to kLongest bytes, is kept in the node
/// itself: two words, where a node and its text apart take four. Its text
/// has no quote and no backslash, so it is plain; every other answer is
/// the one a Yaml_PlainScalar on the same text gives.
class Yaml_IntScalar final : public Yaml_Element {
 public:
  static constexpr std::size_t kLongest = 7;
  /// Whether value's text fits: 0 to 9,999,999 and -999,999 to -1.
  static constexpr bool fits(std::int32_t value) {
    return value > -1'000'000 && value < 10'000'000;
  }
  /// Requires fits(value).
  explicit Yaml_IntScalar(std::int32_t value);
  /// The scalar of `before`'s value plus one; requires
  /// before.countsOnInPlace().
  struct Next {};
  Yaml_IntScalar(const Yaml_IntScalar& before, Next);
  /// Whether the value plus one is written by raising the last digit: a
  /// value of 0 or more whose last digit is below 9.
  bool countsOnInPlace() const {
    const char last = text_[static_cast<std::size_t>(text_[kLongest]) - 1];
    return text_[0] != '-' && last != '9';
  }

  bool isScalar() const override { return true; }
  std::string_view getText() const override {
    return {text_, static_cast<std::size_t>(text_[kLongest])};
  }
  bool isPlain() const override { return true; }
  std::string getString() const override;
  std::int32_t getInt() const override;
  double getFloat() const override;
  bool getBool() const override;

 private:
  char text_[kLongest + 1];  // the digits, then in the last byte their count
};
static_assert(sizeof(void*) != 8 || sizeof(Yaml_IntScalar) == 16);

class IntScalars final {
 public:
  IntScalars() = default;
  IntScalars(const IntScalars&) = delete;
  IntScalars& operator=(const IntScalars&) = delete;

  /// A scalar holding the decimal text of value: a '-' for a negative
  /// number, then the digits without leading zeros; the same node for the
  /// same value.
  const Yaml_Element* of(std::int32_t value) {
    const std::int32_t key = value >> kBlockBits;  // arithmetic: negatives have blocks too
    if (!last_ || key != lastKey_) {
      const auto at = static_cast<std::uint32_t>(key);
      last_ = at < dense_.size() ? dense_[at] : &blockOf(key);
      lastKey_ = key;
    }
    const std::uint32_t i = static_cast<std::uint32_t>(value) & (kBlockSize - 1);
    const Yaml_Element* node = (last_->made >> i) & 1u ? nodeAt(*last_, i) : make(value, i);
    lastMade_ = node;
    lastValue_ = value;
    return node;
  }
  /// scalar.getInt(); told at once for the node made last, whose text is
  /// its value's (a counter's next sum reads the one before).
  std::int32_t valueOf(const Yaml_Element& scalar) const {
    return &scalar == lastMade_ ? lastValue_ : scalar.getInt();
  }

 private:
  // A value finds its node through the block of its 16 neighbouring
  // values, which holds the nodes themselves: a run of sums (a counter)
  // costs a node each and a sixteenth of a block's bookkeeping. Blocks live
  // in a deque, which never moves them. The rare value whose text does not
  // fit a node has a node and text of its own (`Wide`), to which its slot
  // points.
  static constexpr int kBlockBits = 4;  // small, so that scattered values cost little more
  static constexpr std::size_t kBlockSize = std::size_t{1} << kBlockBits;
  using Node = std::conditional_t<sizeof(std::uintptr_t) == sizeof(std::uint64_t),
                                  Yaml_PackedScalar, Yaml_PlainScalar>;
  struct Wide {
    explicit Wide(std::int32_t value);
    char digits[11];
    Node node;
  };
  // Nodes here are never destroyed, as in the arena: they hold nothing.
  union Slot {
    Slot() : wide(nullptr) {}
    ~Slot() {}
    const Wide* wide;
    Yaml_IntScalar node;
  };
  struct Block {
    Slot slots[kBlockSize];
    std::uint16_t made = 0;  // bit i: slots[i] holds a node or points to one
    std::uint16_t wide = 0;  // bit i: slots[i] points to a Wide
  };
  // The block of values whose top bits are `key`, made when first asked
  // for; out of line, as a run of sums asks for one a sixteenth of the time.
  [[gnu::noinline]] Block& blockOf(std::int32_t key);
  // The node of slot i of `block`, which holds one.
  static const Yaml_Element* nodeAt(const Block& block, std::uint32_t i) {
    const Slot& slot = block.slots[i];
    return (block.wide >> i) & 1u ? static_cast<const Yaml_Element*>(&slot.wide->node) : &slot.node;
  }
  // Makes value's node in slot i of last_.
  const Yaml_Element* make(std::int32_t value, std::uint32_t i);

  std::deque<Block> blocks_;
  std::deque<Wide> wides_;
  // Blocks from key 0 up, as far as every key has been asked for (a counter
  // from a small start), found by position; the rest by key.
  std::vector<Block*> dense_;
  std::unordered_map<std::int32_t, Block*> index_;
  Block* last_ = nullptr;
  std::int32_t lastKey_ = 0;
  const Yaml_Element* lastMade_ = nullptr;  // what of() returned last, for lastValue_
  std::int32_t lastValue_ = 0;
};

}  // namespace kesp
