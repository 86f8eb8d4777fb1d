// SPDX-License-Identifier: MIT
// Document tree: the defaults that reject an operation of another node kind,
// and the scalar's conversions of its text as written.
#include "yaml/element.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <memory_resource>
#include <new>
#include <string>
#include <string_view>

#include "yaml/error.h"
#include "yaml/scalar.h"

namespace kesp {

// A loaded hash is three words with its values and keys after it, and a
// packed scalar two: most nodes of a large document are these.
static_assert(sizeof(void*) != 8 || sizeof(Yaml_Hash) == 3 * 8);
static_assert(sizeof(void*) != 8 || sizeof(Yaml_PackedScalar) == 2 * 8);

namespace {

// strtod reads the decimal point of the current locale; numbers in documents
// always use ".", so convert under a "C" locale made once for the process.
locale_t cLocale() {
  // A local static is initialised once even when threads race to it. The locale is never freed,
  // and it stays null if newlocale fails, which the caller checks.
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
  return locale;
}

double parseDecimalFloat(const char* text) {
  const locale_t c = cLocale();
  // Without a "C" locale the number is still read, but with the decimal point of the current
  // locale.
  if (c == locale_t(nullptr)) return std::strtod(text, nullptr);
  // uselocale changes the calling thread only, so other threads keep their locale. The previous
  // one must be put back, or later formatting on this thread would change.
  const locale_t previous = uselocale(c);
  const double value = std::strtod(text, nullptr);
  uselocale(previous);
  return value;
}

}  // namespace

// This and the defaults below are reached when a node kind does not support the operation.
// throwInternal does not return, which is why no value follows it.
std::string_view Yaml_Element::getText() const {
  throwInternal("getText on a node that is not a scalar");
}

std::string Yaml_Element::getString() const {
  throwInternal("getString on a node that is not a scalar");
}

std::int32_t Yaml_Element::getInt() const {
  throwInternal("getInt on a node that is not a scalar");
}

double Yaml_Element::getFloat() const {
  throwInternal("getFloat on a node that is not a scalar");
}

bool Yaml_Element::getBool() const {
  throwInternal("getBool on a node that is not a scalar");
}

Yaml_Items Yaml_Element::getItems() const {
  throwInternal("getItems on a node that is not a list");
}

const Yaml_Table& Yaml_Element::getMap() const {
  throwInternal("getMap on a node that is not a hash");
}

// A node that is not a list already throws in getItems(). Negative indexes are refused and do not
// count from the end.
const Yaml_Element* Yaml_Element::at(std::int32_t index) const {
  const Yaml_Items items = getItems();
  if (index < 0 || static_cast<std::size_t>(index) >= items.size()) {
    throwInternal("at: list index out of range");
  }
  return items[static_cast<std::size_t>(index)];
}

// A missing key gives null, but a node that is not a hash throws from getMap(). The table's find
// returns the address of the stored pointer, hence the extra dereference.
const Yaml_Element* Yaml_Element::get(std::string_view key) const {
  const Yaml_Element* const* child = getMap().find(key);
  return child ? *child : nullptr;
}

namespace {
// A table built into `resource` from entries in document order: assigning
// in that order lets a repeated key keep its later child.
Yaml_Table* buildTable(std::pmr::memory_resource* resource, const std::string_view* keys,
                       const Yaml_Element* const* values, std::size_t count) {
  // The table object and its entries come from the same resource, which is what lets freeTable
  // release both with the resource it reads from the table.
  void* room = resource->allocate(sizeof(Yaml_Table), alignof(Yaml_Table));
  auto* table = ::new (room) Yaml_Table(resource);
  try {
    // With keys a, b, a and children 1, 2, 3, the table ends with a at 3 and b at 2, so its count
    // can be lower than the number of keys.
    for (std::size_t i = 0; i < count; ++i) table->assign(keys[i], values[i]);
  } catch (...) {
    table->~Yaml_Table();
    resource->deallocate(room, sizeof(Yaml_Table), alignof(Yaml_Table));
    throw;
  }
  return table;
}

void freeTable(Yaml_Table* table) {
  // The resource is read before the destructor runs, because the table can no longer be asked
  // afterwards.
  std::pmr::memory_resource* resource = table->resource();
  table->~Yaml_Table();
  resource->deallocate(table, sizeof(Yaml_Table), alignof(Yaml_Table));
}
}  // namespace

// Takes over a finished table, so no values are recorded and build() has nothing to do. The key
// array is referred to, not copied, and must outlive the hash. The count sits above the flag bits
// of count_, and kApart marks table_ as the address of an Apart record.
Yaml_Hash::Yaml_Hash(Yaml_Table&& table, Yaml_Keys keys) : count_(keys.size() << kCountShift | kApart) {
  std::pmr::memory_resource* resource = table.resource();
  void* room = resource->allocate(sizeof(Yaml_Table), alignof(Yaml_Table));
  auto* given = ::new (room) Yaml_Table(std::move(table));
  try {
    void* record = resource->allocate(sizeof(Apart), alignof(Apart));
    table_ = reinterpret_cast<std::uintptr_t>(::new (record) Apart{keys.data(), nullptr, resource, given});
  } catch (...) {
    freeTable(given);
    throw;
  }
}

// Refers to both arrays where they are, so they must outlive the hash and have the same length.
// The null table in the record means that it has not been built yet.
Yaml_Hash::Yaml_Hash(Yaml_Keys keys, Yaml_Items values, std::pmr::memory_resource* resource)
    : count_(keys.size() << kCountShift | kApart) {
  void* record = resource->allocate(sizeof(Apart), alignof(Apart));
  table_ = reinterpret_cast<std::uintptr_t>(::new (record)
                                                Apart{keys.data(), values.data(), resource, nullptr});
}

const Yaml_Hash* Yaml_Hash::make(std::pmr::memory_resource& storage, Yaml_Keys keys,
                                 Yaml_Items values) {
  static_assert(sizeof(Yaml_Hash) % alignof(std::string_view) == 0 &&
                alignof(Yaml_Hash) >= alignof(std::string_view));
  // One block holds the hash, its values and its keys. With 8-byte pointers and 16-byte views,
  // three entries need 72 bytes after the object. The values must be as many as the keys, since
  // the room is measured by the keys alone.
  const std::size_t n = keys.size();
  void* room = storage.allocate(sizeof(Yaml_Hash) + n * (sizeof(values[0]) + sizeof(keys[0])),
                                alignof(Yaml_Hash));
  auto* hash = ::new (room) Yaml_Hash(n, 0, storage);
  // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (n > 0) {
    std::memcpy(const_cast<const Yaml_Element**>(hash->followingValues()), values.data(),
                values.size_bytes());
    std::memcpy(const_cast<std::string_view*>(hash->followingKeys()), keys.data(),
                keys.size_bytes());
  }
  return hash;
}

const Yaml_Hash* Yaml_Hash::makeSharingKeys(std::pmr::memory_resource& storage, Yaml_Keys keys,
                                            Yaml_Items values) {
  static_assert(alignof(Yaml_Hash) >= alignof(const std::string_view*));
  const std::size_t n = keys.size();
  // The room holds the values and one pointer to the key array in place of n views, so hashes with
  // the same keys can share one array. That array must live as long as each hash that uses it.
  void* room = storage.allocate(sizeof(Yaml_Hash) + n * sizeof(values[0]) + sizeof(keys.data()),
                                alignof(Yaml_Hash));
  auto* hash = ::new (room) Yaml_Hash(n, kSharedKeys, storage);
  auto** slots = const_cast<const Yaml_Element**>(hash->followingValues());
  if (n > 0) std::memcpy(slots, values.data(), values.size_bytes());
  const std::string_view* shared = keys.data();
  // The pointer goes right behind the last value, at slot n; memcpy stores it there without
  // treating the slot as an element pointer.
  std::memcpy(slots + n, &shared, sizeof(shared));
  return hash;
}

// Runs for hashes constructed outside an arena; an arena runs no destructor.
Yaml_Hash::~Yaml_Hash() {
  if (count_ & kApart) {
    Apart* record = apart();
    if (record->table) freeTable(record->table);
    record->resource->deallocate(record, sizeof(Apart), alignof(Apart));
    return;
  }
  if (!(table_ & kUnbuilt)) freeTable(reinterpret_cast<Yaml_Table*>(table_));
}

// Makes the table from the keys and values on first need; it is const although it changes the
// hash. If buildTable throws, nothing has been assigned yet and the hash still counts as unbuilt.
void Yaml_Hash::build() const {
  if (count_ & kApart) {
    Apart* record = apart();
    record->table = buildTable(record->resource, record->keys, record->values, count());
    return;
  }
  // Until the table exists, table_ holds the address of the memory resource with the kUnbuilt bit
  // set. The bit is cleared to get the address back, and the table's own address then replaces it.
  auto* storage = reinterpret_cast<std::pmr::memory_resource*>(table_ & ~kUnbuilt);
  table_ = reinterpret_cast<std::uintptr_t>(
      buildTable(storage, followingKeys(), followingValues(), count()));
}

// Tells whether the keys are all distinct. Repeats fall together in the table, so four keys with
// one repeat give a count of 3 and the answer false.
bool Yaml_Hash::keysComplete() const {
  // A few keys are told apart by comparing them pairwise, which costs less
  // than building the table; more need the table anyway.
  constexpr std::size_t kPairwise = 16;
  const std::size_t n = count();
  const bool built = (count_ & kApart) ? apart()->table != nullptr : !(table_ & kUnbuilt);
  if (built || n > kPairwise) return getMap().count() == n;
  const std::string_view* keys = getKeys().data();
  // Each key is compared with those before it, at most 120 comparisons for 16 keys. With no key or
  // one key the loop does not run and the answer is true.
  for (std::size_t i = 1; i < n; ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (keys[i] == keys[j]) return false;
    }
  }
  return true;
}

namespace {
// Reads the text as written, without unquoting, and ignores what follows the number. Text that
// does not start with a number gives 0.
double textFloat(std::string_view text) {
  // strtod needs a terminated string; an embedded NUL ends the number anyway.
  const std::string terminated(text.substr(0, text.find('\0')));
  return parseDecimalFloat(terminated.c_str());
}
}  // namespace

std::string Yaml_Scalar::getString() const { return unquoteScalar(text_); }

std::int32_t Yaml_Scalar::getInt() const { return parseDecimalInt(text_); }

double Yaml_Scalar::getFloat() const { return textFloat(text_); }

bool Yaml_Scalar::getBool() const { return parseBool(text_); }

std::string_view Yaml_PackedScalar::getText() const { return text(); }

std::string Yaml_PackedScalar::getString() const { return unquoteScalar(getText()); }

std::int32_t Yaml_PackedScalar::getInt() const { return parseDecimalInt(getText()); }

double Yaml_PackedScalar::getFloat() const { return textFloat(getText()); }

bool Yaml_PackedScalar::getBool() const { return parseBool(getText()); }

// Never fails: it reads the longest number at the start, so "12abc" gives 12 and "abc" gives 0.
// The end is checked before each read because the view need not be terminated.
std::int32_t parseDecimalInt(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end && (*p == ' ' || (*p >= 9 && *p <= 13))) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  // Wraps silently on overflow, as the format defines; unsigned arithmetic
  // keeps that well-defined.
  std::uint32_t value = 0;
  while (p < end && *p >= '0' && *p <= '9') {
    // Arithmetic is modulo 2 to the 32nd, so "4294967297" gives 1.
    value = value * 10u + static_cast<std::uint32_t>(*p - '0');
    ++p;
  }
  // Negating the unsigned value also covers the lowest int: 2147483648 stays the same bits and
  // becomes -2147483648 in the cast.
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

}  // namespace kesp
