// SPDX-License-Identifier: MIT
// The document tree: hash, list and scalar nodes behind one base class.
// Nodes never change after construction; kind-specific operations called on
// the wrong kind raise InternalError.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <span>
#include <string>
#include <string_view>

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
  Yaml_Hash(Yaml_Table&& table, Yaml_Keys keys)
      : table_(std::move(table)), keys_(keys), built_(true) {}
  /// Entries in document order, keys[i] holding values[i]. The table is
  /// built from them into `resource` the first time it is asked for,
  /// assigned in document order as a built table would have been: most
  /// hashes are only walked in order, and never need it.
  Yaml_Hash(Yaml_Keys keys, Yaml_Items values, std::pmr::memory_resource* resource)
      : table_(resource), keys_(keys), values_(values) {}

  bool isHash() const override { return true; }
  const Yaml_Table& getMap() const override {
    if (!built_) build();
    return table_;
  }

  /// True when no key occurs twice (the table holds every listed key once).
  bool keysComplete() const;
  /// Keys in document order, repeats included.
  Yaml_Keys getKeys() const { return keys_; }
  /// The value beside each key of getKeys(), repeats included; empty for a
  /// hash made from a built table.
  Yaml_Items getValues() const { return values_; }

 private:
  void build() const;

  mutable Yaml_Table table_;
  Yaml_Keys keys_;
  Yaml_Items values_;
  mutable bool built_ = false;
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

/// Decimal prefix of text as the document model reads numbers: leading white
/// space, one sign, digits accumulated in wrapping 32-bit arithmetic; a NUL
/// byte ends the number.
std::int32_t parseDecimalInt(std::string_view text);

}  // namespace kesp
