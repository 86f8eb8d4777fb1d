// SPDX-License-Identifier: MIT
// VariableTable: the bindings of one context, two of them in slots inside
// the context and the rest in a KeyTable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <new>
#include <string_view>

#include "runner/chain_index.h"
#include "yaml/bytes.h"
#include "yaml/element.h"
#include "yaml/key_table.h"

namespace kesp {

/// A context's variables. Most calls bind one or two arguments, so the
/// first two live in slots inside the context and only further ones go to
/// a KeyTable; no order among a context's names is observable (each is
/// bound once), so the slots need none. Recursion keeps a context per
/// level, so the table is kept to five words: a slot's key is its text's
/// address with the length in the top bits, and the word that names the
/// resource (or, once there is one, the KeyTable that holds it) carries
/// the table's two marks. The table tells the chain's index when it
/// changes after the index has taken it in, so that lookups never answer
/// from an outdated copy.
class VariableTable final {
 public:
  using Value = const Yaml_Element*;
  explicit VariableTable(std::pmr::memory_resource* resource)
      : home_(reinterpret_cast<std::uintptr_t>(resource)) {}
  VariableTable(const VariableTable&) = delete;
  VariableTable& operator=(const VariableTable&) = delete;
  ~VariableTable() { freeOverflow(); }

  void assign(std::string_view key, Value value) {
    if (inIndex()) ChainIndex::noteTableChange();
    if (Value* slot = find(key)) {
      *slot = value;
      return;
    }
    if (takeSlot(key, value)) return;
    assignInOverflow(key, value);
  }

  /// assign(key, value) for a key not bound here, in a table the chain's
  /// index has not taken in: a fresh context's arguments, named by one
  /// table's keys. No search for a binding to replace.
  void assignNew(std::string_view key, Value value) {
    if (!inIndex() && takeSlot(key, value)) return;
    assign(key, value);
  }

  /// The value bound to key, or null; the place stays put while the table lives.
  /// In line wherever it is asked: every read of a variable asks it.
  [[gnu::always_inline]] Value* find(std::string_view key) {
    if (key.size() <= kLongestSlotKey) {
      // A taken slot's mark and length, as the key would have them.
      const std::uint64_t marks = kTaken | (std::uint64_t{key.size()} << kAddressBits);
      for (std::size_t i = 0; i < kSlots && (keys_[i] & kTaken); ++i) {
        if ((keys_[i] & ~kAddressMask) == marks &&
            sameBytes(slotKey(i).data(), key.data(), key.size())) {
          return &values_[i];
        }
      }
    }
    return hasOverflow() ? overflowTable()->table.find(key) : nullptr;
  }
  const Value* find(std::string_view key) const {
    return const_cast<VariableTable*>(this)->find(key);
  }

  /// Every binding, until visit returns false; false then.
  template <class Visit>
  bool forEach(Visit&& visit) const {
    for (std::size_t i = 0; i < kSlots && (keys_[i] & kTaken); ++i) {
      if (!visit(slotKey(i), values_[i])) return false;
    }
    return hasOverflow() ? overflowTable()->table.forEach(visit) : true;
  }

  /// Whether the chain's index holds this table's bindings; set by the index.
  bool inIndex() const { return (home_ & kInIndex) != 0; }
  void setInIndex(bool held) { home_ = held ? home_ | kInIndex : home_ & ~kInIndex; }

  /// Where the table's storage comes from.
  std::pmr::memory_resource* resource() const {
    return hasOverflow() ? overflowTable()->resource
                         : reinterpret_cast<std::pmr::memory_resource*>(home_ & ~kMarks);
  }
  /// Gives the KeyTable back to the resource now, for an owner whose
  /// resource goes before the table does; the bindings it held are gone.
  void freeOverflow() noexcept {
    if (!hasOverflow()) return;
    Overflow* overflow = overflowTable();
    std::pmr::memory_resource* resource = overflow->resource;
    overflow->~Overflow();
    resource->deallocate(overflow, sizeof(Overflow), alignof(Overflow));
    home_ = reinterpret_cast<std::uintptr_t>(resource) | (home_ & kInIndex);
  }

 private:
  struct Overflow {
    explicit Overflow(std::pmr::memory_resource* resource) : table(resource), resource(resource) {}
    KeyTable<Value> table;
    std::pmr::memory_resource* resource;
  };
  static constexpr std::size_t kSlots = 2;
  // A slot's key word: the text's address in the low 48 bits, its length
  // above, and a mark that the slot is taken. Keys that do not fit go to
  // the KeyTable.
  static constexpr int kAddressBits = 48;
  static constexpr std::uint64_t kTaken = std::uint64_t{1} << 63;
  static constexpr std::uint64_t kAddressMask = (std::uint64_t{1} << kAddressBits) - 1;
  static constexpr std::size_t kLongestSlotKey = (std::size_t{1} << (63 - kAddressBits)) - 1;
  // Marks in the low bits of home_, which points to storage aligned for 8.
  static constexpr std::uintptr_t kHasOverflow = 1;
  static constexpr std::uintptr_t kInIndex = 2;
  static constexpr std::uintptr_t kMarks = kHasOverflow | kInIndex;

  bool hasOverflow() const { return (home_ & kHasOverflow) != 0; }
  Overflow* overflowTable() const { return reinterpret_cast<Overflow*>(home_ & ~kMarks); }
  std::string_view slotKey(std::size_t i) const {
    const std::uint64_t word = keys_[i];
    const auto address = static_cast<std::uintptr_t>(word & kAddressMask);
    return {reinterpret_cast<const char*>(address),
            static_cast<std::size_t>((word & ~kTaken) >> kAddressBits)};
  }

  // Binds key in the next free slot, if there is one and the key fits.
  bool takeSlot(std::string_view key, Value value) {
    const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key.data()));
    if (key.size() > kLongestSlotKey || (address >> kAddressBits) != 0) return false;
    for (std::size_t i = 0; i < kSlots; ++i) {
      if (keys_[i] & kTaken) continue;
      keys_[i] = kTaken | (static_cast<std::uint64_t>(key.size()) << kAddressBits) | address;
      values_[i] = value;
      return true;
    }
    return false;
  }

  // Out of line: few contexts bind more than two names, and the table's
  // insertion is bulky where assign is in line.
  [[gnu::noinline]] void assignInOverflow(std::string_view key, Value value) {
    overflow().table.assign(key, value);
  }

  Overflow& overflow() {
    if (!hasOverflow()) {
      std::pmr::memory_resource* resource = this->resource();
      void* p = resource->allocate(sizeof(Overflow), alignof(Overflow));
      home_ = reinterpret_cast<std::uintptr_t>(::new (p) Overflow(resource)) | kHasOverflow |
              (home_ & kInIndex);
    }
    return *overflowTable();
  }

  std::uintptr_t home_;  // the resource, or the Overflow; and the marks
  std::uint64_t keys_[kSlots] = {};
  Value values_[kSlots] = {};
};

// Recursion keeps a table per level: five words on a 64-bit machine.
static_assert(sizeof(void*) != 8 || sizeof(VariableTable) == 5 * 8);

}  // namespace kesp
