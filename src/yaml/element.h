// SPDX-License-Identifier: MIT
// The document tree: hash, list and scalar nodes behind one base class.
// Nodes never change after construction; kind-specific operations called on
// the wrong kind raise InternalError.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory_resource>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>

#include "yaml/key_table.h"

namespace kesp {

class Yaml_Element;
using Yaml_Table = KeyTable<const Yaml_Element*>;
using Yaml_Items = std::span<const Yaml_Element* const>;
using Yaml_Keys = std::span<const std::string_view>;

class Yaml_Element {
 public:
  virtual ~Yaml_Element() = default;

  virtual bool isHash() const { return false; }
  virtual bool isList() const { return false; }
  virtual bool isScalar() const { return false; }

  /// The scalar as written, quotes and escapes included.
  virtual std::string_view getText() const;
  /// True for a scalar known to have no quote and no backslash, whose value
  /// is therefore its text; false also where nobody looked.
  virtual bool isPlain() const { return false; }
  /// The scalar's value: unquoteScalar of the text.
  virtual std::string getString() const;
  /// Decimal prefix of the text as written, wrapping in 32 bits.
  virtual std::int32_t getInt() const;
  /// Floating-point prefix of the text as written; 0.0 when there is none.
  virtual double getFloat() const;
  /// parseBool of the text as written.
  virtual bool getBool() const;
  /// A list's items, in document order.
  virtual Yaml_Items getItems() const;
  /// A hash's table (one entry per distinct key).
  virtual const Yaml_Table& getMap() const;

  /// getItems()[index]; InternalError when index is out of range.
  const Yaml_Element* at(std::int32_t index) const;
  /// The child stored under key, or null when the hash has no such key.
  const Yaml_Element* get(std::string_view key) const;
};

class Yaml_Hash final : public Yaml_Element {
 public:
  /// Takes a built table over and keeps the view of the keys as given.
  Yaml_Hash(Yaml_Table&& table, Yaml_Keys keys);
  /// Keeps the views of entries in document order, keys[i] holding
  /// values[i] (the two of the same length). The table is built from them
  /// into `resource` the first time it is asked for, assigned in document
  /// order as a built table would have been: most hashes are only walked in
  /// order, and never need it.
  Yaml_Hash(Yaml_Keys keys, Yaml_Items values, std::pmr::memory_resource* resource);
  /// As the constructor above, with copies of both arrays inside one block
  /// from `storage`, which also holds the table once built; never
  /// destroyed, as for the arena. What the loader makes.
  static const Yaml_Hash* make(std::pmr::memory_resource& storage, Yaml_Keys keys,
                               Yaml_Items values);
  /// As make, for a hash whose keys are those of a hash made before it:
  /// `keys` is that hash's getKeys(), which this one keeps in one word
  /// instead of copying. Its keys then view the earlier hash's text.
  static const Yaml_Hash* makeSharingKeys(std::pmr::memory_resource& storage, Yaml_Keys keys,
                                          Yaml_Items values);
  Yaml_Hash(const Yaml_Hash&) = delete;
  Yaml_Hash& operator=(const Yaml_Hash&) = delete;
  ~Yaml_Hash() override;

  bool isHash() const override { return true; }
  const Yaml_Table& getMap() const override {
    if (count_ & kApart) {
      if (!apart()->table) build();
      return *apart()->table;
    }
    if (table_ & kUnbuilt) build();
    return *reinterpret_cast<const Yaml_Table*>(table_);
  }

  /// True when no key occurs twice (the table holds every listed key once).
  bool keysComplete() const;
  /// Keys in document order, repeats included.
  Yaml_Keys getKeys() const {
    return {(count_ & kApart) ? apart()->keys : followingKeys(), count()};
  }
  /// The value beside each key of getKeys(), repeats included; empty for a
  /// hash made from a built table.
  Yaml_Items getValues() const {
    const Yaml_Element* const* values = (count_ & kApart) ? apart()->values : followingValues();
    return values ? Yaml_Items(values, count()) : Yaml_Items();
  }

 private:
  // A document holds about one hash per five values, so a made hash is
  // kept to three words: its values and then its keys follow it, and its
  // table, which few hashes are asked for, lives elsewhere and shares its
  // word with the storage it is to be built in (tagged by the low bit,
  // which no aligned address has). A hash that shares an earlier hash's
  // keys has one word after its values instead: their address. A hash
  // constructed from views or from a built table keeps them in a record of
  // their own.
  struct Apart {
    const std::string_view* keys;
    const Yaml_Element* const* values;    // null beside a given table
    std::pmr::memory_resource* resource;  // holds this record and the table
    Yaml_Table* table;                    // null until built
  };
  static constexpr std::size_t kApart = 1;       // in count_
  static constexpr std::size_t kSharedKeys = 2;  // in count_
  static constexpr int kCountShift = 2;
  static constexpr std::uintptr_t kUnbuilt = 1;  // in table_

  Yaml_Hash(std::size_t count, std::size_t flags, std::pmr::memory_resource& storage)
      : count_(count << kCountShift | flags),
        table_(reinterpret_cast<std::uintptr_t>(&storage) | kUnbuilt) {}

  std::size_t count() const { return count_ >> kCountShift; }
  Apart* apart() const { return reinterpret_cast<Apart*>(table_); }
  const Yaml_Element* const* followingValues() const {
    return reinterpret_cast<const Yaml_Element* const*>(this + 1);
  }
  const std::string_view* followingKeys() const {
    const void* after = followingValues() + count();
    return (count_ & kSharedKeys) ? *static_cast<const std::string_view* const*>(after)
                                  : static_cast<const std::string_view*>(after);
  }
  void build() const;

  std::size_t count_;  // entries, shifted left by kCountShift, and kApart or kSharedKeys
  // Made: the built table's address, or the storage's with kUnbuilt set.
  // Otherwise: the Apart record's address.
  mutable std::uintptr_t table_;
};

class Yaml_List final : public Yaml_Element {
 public:
  explicit Yaml_List(Yaml_Items items) : items_(items) {}

  bool isList() const override { return true; }
  Yaml_Items getItems() const override { return items_; }

 private:
  Yaml_Items items_;
};

class Yaml_Scalar : public Yaml_Element {
 public:
  /// Keeps the view; the text must outlive the node.
  constexpr explicit Yaml_Scalar(std::string_view text) : text_(text) {}

  bool isScalar() const override { return true; }
  std::string_view getText() const override { return text_; }
  std::string getString() const override;
  std::int32_t getInt() const override;
  double getFloat() const override;
  bool getBool() const override;

 private:
  std::string_view text_;
};

/// A scalar that its reader found to have no quote and no backslash.
class Yaml_PlainScalar final : public Yaml_Scalar {
 public:
  using Yaml_Scalar::Yaml_Scalar;
  bool isPlain() const override { return true; }
};

/// A loaded scalar in two words: the text is kept as its distance from the
/// node and its length, beside the plain mark. Documents are mostly short
/// scalars, and the third word of a Yaml_Scalar would cost a quarter of a
/// loaded document's memory. Texts that do not fit (see fits) go into a
/// Yaml_Scalar or Yaml_PlainScalar instead; the two answer alike.
class Yaml_PackedScalar final : public Yaml_Element {
 public:
  /// Whether a node placed at `at` can hold text: shorter than 32 KiB and
  /// less than 2^47 bytes away.
  static bool fits(const void* at, std::string_view text) {
    // Where addresses are not 64 bits wide, every scalar takes the plain path.
    if constexpr (sizeof(std::uintptr_t) != sizeof(std::uint64_t)) return false;
    // Within 2^47 either way: adding 2^47 leaves it below 2^48.
    const std::uint64_t shifted = distance(at, text.data()) + (std::uint64_t{1} << 47);
    return text.size() <= kMaxLength && shifted < (std::uint64_t{1} << kDistanceBits);
  }
  /// Requires fits(this, text); `plain` as isPlain will answer.
  Yaml_PackedScalar(std::string_view text, bool plain)
      : packed_((distance(this, text.data()) & kDistanceMask) |
                std::uint64_t(text.size()) << kDistanceBits | std::uint64_t(plain) << 63) {}

  bool isScalar() const override { return true; }
  std::string_view getText() const override;
  bool isPlain() const override { return packed_ >> 63; }
  std::string getString() const override;
  std::int32_t getInt() const override;
  double getFloat() const override;
  bool getBool() const override;

  /// `node` as a packed scalar, or null when it is a node of another class.
  /// Told without a call: where classes follow the Itanium C++ ABI (GCC,
  /// Clang), an object's first word is its class's table of virtual
  /// functions, and a packed scalar's is the model's (the class is final).
  static const Yaml_PackedScalar* from(const Yaml_Element* node) {
#if defined(__GXX_ABI_VERSION)
    return firstWord(node) == firstWord(&model_) ? static_cast<const Yaml_PackedScalar*>(node)
                                                 : nullptr;
#else
    return typeid(*node) == typeid(Yaml_PackedScalar) ? static_cast<const Yaml_PackedScalar*>(node)
                                                      : nullptr;
#endif
  }
  /// getText and isPlain in line, for a node known to be of this class:
  /// the walk reads every value of a record through them.
  std::string_view text() const {
    // Sign-extends the 48-bit distance.
    const auto distance = std::uint64_t(std::int64_t(packed_ << 16) >> 16);
    const auto at = reinterpret_cast<std::uintptr_t>(this) + std::uintptr_t(distance);
    return {reinterpret_cast<const char*>(at),
            std::size_t((packed_ >> kDistanceBits) & kMaxLength)};
  }
  bool plain() const { return packed_ >> 63; }

 private:
  // The model whose first word from compares with: a packed scalar of no
  // text, made before any code runs.
  constexpr Yaml_PackedScalar() : packed_(0) {}
  static const Yaml_PackedScalar model_;
  static const void* firstWord(const void* object) {
    const void* word;
    std::memcpy(&word, object, sizeof word);
    return word;
  }

  static constexpr int kDistanceBits = 48;
  static constexpr std::uint64_t kDistanceMask = (std::uint64_t{1} << kDistanceBits) - 1;
  static constexpr std::size_t kMaxLength = (std::size_t{1} << 15) - 1;

  // From `from` to `to`, modulo 2^64.
  static std::uint64_t distance(const void* from, const void* to) {
    return std::uint64_t(reinterpret_cast<std::uintptr_t>(to)) -
           std::uint64_t(reinterpret_cast<std::uintptr_t>(from));
  }

  // Bits 0-47 the text's distance from the node (two's complement), 48-62
  // its length, 63 the plain mark.
  std::uint64_t packed_;
};

inline constinit const Yaml_PackedScalar Yaml_PackedScalar::model_{};

/// Decimal prefix of text as the document model reads numbers: leading white
/// space, one sign, digits accumulated in wrapping 32-bit arithmetic; a NUL
/// byte ends the number.
std::int32_t parseDecimalInt(std::string_view text);

}  // namespace kesp
