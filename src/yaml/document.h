// SPDX-License-Identifier: MIT
// The C++ layer over the document tree: a Document that owns its text, its
// storage and its root; Node handles that iterate, look up without crashing
// and convert with checks; errors that say where. The tree below is the one
// loadYaml builds, unchanged. Kept light to include: <filesystem> and
// <memory> stay in the .cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "yaml/element.h"
#include "yaml/error.h"
#include "yaml/position.h"

namespace kesp::yaml {

/// A failure with a place in the text, when one is known.
class PositionedError : public Error {
 public:
  PositionedError(std::string message, std::optional<Yaml_Position> where)
      : Error(std::move(message)), where_(where) {}
  /// Line, column and byte offset; nothing for a tree that has no text.
  std::optional<Yaml_Position> position() const noexcept { return where_; }

 private:
  std::optional<Yaml_Position> where_;
};

/// The reader refused the text. reason() is Yaml_Error's fixed message;
/// getMessage() is "[FILE: ]REASON at line L, column C".
class ParseError : public PositionedError {
 public:
  ParseError(std::string message, std::string reason, std::optional<Yaml_Position> where)
      : PositionedError(std::move(message), where), reason_(std::move(reason)) {}
  const std::string& reason() const noexcept { return reason_; }

 private:
  std::string reason_;
};

/// The document does not hold what the program asked for: a missing key or
/// item, a node of another kind, a value that does not convert. path() is
/// where ("/servers/0/port"); getMessage() is "PATH: WHAT (line L, column C)".
class DataError : public PositionedError {
 public:
  DataError(std::string message, std::string path, std::optional<Yaml_Position> where)
      : PositionedError(std::move(message), where), path_(std::move(path)) {}
  const std::string& path() const noexcept { return path_; }

 private:
  std::string path_;
};

class ItemRange;
class EntryRange;
struct Entry;

/// True for the types Node::as<T>() and value_or convert to: every
/// integer type from signed char and unsigned char to long long and
/// unsigned long long (so every std::intN_t and std::uintN_t), float,
/// double, bool, std::string and std::string_view. Plain char is left out
/// (would '7' be a letter or a number?), and so are the other character
/// types.
template <class T>
inline constexpr bool kConvertible =
    std::is_same_v<T, bool> || std::is_same_v<T, float> || std::is_same_v<T, double> ||
    std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view> ||
    std::is_same_v<T, signed char> || std::is_same_v<T, unsigned char> ||
    std::is_same_v<T, short> || std::is_same_v<T, unsigned short> || std::is_same_v<T, int> ||
    std::is_same_v<T, unsigned> || std::is_same_v<T, long> || std::is_same_v<T, unsigned long> ||
    std::is_same_v<T, long long> || std::is_same_v<T, unsigned long long>;

/// A handle to one node of a tree, or to nothing (what find() returns when
/// there is nothing to find). Cheap to copy; valid while its tree lives.
class Node {
 public:
  Node() = default;
  /// The tree under `root` as loadYaml returned it; with `lines` (over the
  /// text it was loaded from) errors and position() give line and column.
  explicit Node(const Yaml_Element* root, const Yaml_LineIndex* lines = nullptr)
      : element_(root), root_(root), lines_(lines) {}

  /// False for the empty handle.
  explicit operator bool() const { return element_ != nullptr; }
  bool isHash() const { return element_ && element_->isHash(); }
  bool isList() const { return element_ && element_->isList(); }
  bool isScalar() const { return element_ && element_->isScalar(); }
  /// "hash", "list", "scalar", or "nothing" for the empty handle.
  std::string_view kindName() const;
  /// The node of the tree below; null for the empty handle.
  const Yaml_Element* element() const { return element_; }

  /// A hash's entries in document order (repeats included), a list's items;
  /// 0 for a scalar and for nothing.
  std::size_t size() const;
  /// True when this is a hash holding key.
  bool contains(std::string_view key) const { return bool(find(key)); }
  /// The value under key (the last one when the key repeats), or nothing when
  /// this is not a hash or has no such key. Never throws.
  Node find(std::string_view key) const;
  /// Item `index` of a list, or nothing. Never throws.
  Node find(std::size_t index) const;
  /// Steps down a path of keys and list indexes separated by "/"
  /// ("servers/0/port"); a step on a list must be a decimal index. Nothing
  /// when any step finds nothing. Never throws.
  Node findPath(std::string_view path) const;

  /// As find, but a DataError naming the path when there is nothing.
  Node at(std::string_view key) const;
  Node at(std::size_t index) const;
  Node atPath(std::string_view path) const;
  Node operator[](std::string_view key) const { return at(key); }
  Node operator[](std::size_t index) const { return at(index); }

  /// A list's items in order, each a Node; DataError for another kind.
  ItemRange items() const;
  /// A hash's entries in document order, repeats included, each an Entry
  /// {key, value}; DataError for another kind.
  EntryRange entries() const;
  /// A hash's entries in its table's order, one per distinct key.
  std::vector<Entry> tableEntries() const;

  /// A scalar's text as written, quotes included; DataError for another kind.
  std::string_view text() const;
  /// The value converted to T, one of the types kConvertible names: an
  /// integer checked against its type's range, float, double, bool,
  /// std::string (the value, quotes and escapes undone) or std::string_view
  /// (the value as a view of the document's text, valid while the document
  /// lives; DataError for a quoted value with escapes, whose value is not in
  /// the text). DataError naming the text, the wanted type and the place
  /// when it does not convert (see the .cpp for the accepted forms). The
  /// 32- and 64-bit integers, double, bool and std::string are specialized
  /// in the .cpp; the other widths go through the 64-bit ones.
  template <class T>
  T as() const {
    static_assert(kConvertible<T>,
                  "Node::as<T>() and value_or convert to an integer type (signed char to long "
                  "long, their unsigned forms, std::intN_t, std::uintN_t), float, double, bool, "
                  "std::string or std::string_view");
    if constexpr (std::is_same_v<T, float>) {
      return asFloat();
    } else if constexpr (std::is_same_v<T, std::string_view>) {
      return asView();
    } else if constexpr (std::is_signed_v<T>) {
      static_assert(sizeof(T) <= sizeof(std::int64_t));
      return T(asSigned(sizeof(T)));
    } else {
      static_assert(sizeof(T) <= sizeof(std::uint64_t));
      return T(asUnsigned(sizeof(T)));
    }
  }
  /// as<T>(), or fallback for nothing and for a scalar written empty. A
  /// value that is there but does not convert still raises DataError.
  template <class T>
  T value_or(T fallback) const {
    if (isAbsentOrEmpty()) return fallback;
    return as<T>();
  }
  /// value_or for a text: value_or("none") gives a std::string.
  std::string value_or(const char* fallback) const {
    return value_or<std::string>(std::string(fallback ? fallback : ""));
  }

  /// The same node of the same tree; two empty handles are equal too.
  friend bool operator==(const Node& a, const Node& b) {
    return a.element_ == b.element_ && a.root_ == b.root_;
  }
  /// The node and what is below it as YAML text, keys and scalars as
  /// written, through Yaml_Writer with Yaml_WriterStyle's layout (two spaces
  /// a level, LF): a hash's or list's lines as a document holding it would
  /// have them, without the "---" header; a scalar's text and a line end;
  /// "" for nothing. operator<< writes the same.
  std::string toYaml() const;

  /// Where the node begins in its text; nothing without a line index.
  std::optional<Yaml_Position> position() const;
  /// Keys and indexes from the root: "/" for the root, "/a/0/b" below it.
  std::string path() const;

  /// A DataError about this node: "PATH: what (line L, column C)".
  [[noreturn]] void fail(std::string_view what) const;
  /// The DataError that fail(what) throws, made without throwing it.
  DataError error(std::string_view what) const;

 private:
  friend class ItemRange;
  friend class EntryRange;
  Node(const Yaml_Element* element, const Node& context)
      : element_(element), root_(context.root_), lines_(context.lines_) {}
  [[noreturn]] void failKind(std::string_view wanted) const;
  bool isAbsentOrEmpty() const;
  // The integer conversions for a type of `bytes` bytes, checked against
  // its range.
  std::int64_t asSigned(std::size_t bytes) const;
  std::uint64_t asUnsigned(std::size_t bytes) const;
  float asFloat() const;
  std::string_view asView() const;

  const Yaml_Element* element_ = nullptr;
  const Yaml_Element* root_ = nullptr;
  const Yaml_LineIndex* lines_ = nullptr;
};

template <>
std::int32_t Node::as<std::int32_t>() const;
template <>
std::int64_t Node::as<std::int64_t>() const;
template <>
std::uint32_t Node::as<std::uint32_t>() const;
template <>
std::uint64_t Node::as<std::uint64_t>() const;
template <>
double Node::as<double>() const;
template <>
bool Node::as<bool>() const;
template <>
std::string Node::as<std::string>() const;

/// Writes node.toYaml().
std::ostream& operator<<(std::ostream& out, const Node& node);

/// One hash entry: its key as written (a view into the text) and its value.
struct Entry {
  std::string_view key;
  Node value;
};

/// The iterator of a range whose elements are made on demand by position:
/// `Range::at(index)` gives the element at an index.
template <class Range, class Value>
class IndexIterator {
 public:
  using value_type = Value;
  using difference_type = std::ptrdiff_t;
  IndexIterator() = default;
  IndexIterator(const Range* range, std::size_t index) : range_(range), index_(index) {}
  Value operator*() const { return range_->at(index_); }
  IndexIterator& operator++() {
    ++index_;
    return *this;
  }
  IndexIterator operator++(int) {
    IndexIterator old = *this;
    ++index_;
    return old;
  }
  bool operator==(const IndexIterator& other) const { return index_ == other.index_; }

 private:
  const Range* range_ = nullptr;
  std::size_t index_ = 0;
};

/// A list's items as Nodes, for range-for.
class ItemRange {
 public:
  using iterator = IndexIterator<ItemRange, Node>;

  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, items_.size()}; }
  std::size_t size() const { return items_.size(); }

 private:
  friend class Node;
  ItemRange(Yaml_Items items, const Node& owner) : items_(items), owner_(owner) {}
  friend iterator;
  Node at(std::size_t index) const { return Node(items_[index], owner_); }
  Yaml_Items items_;
  Node owner_;
};

/// A hash's entries in document order, for range-for with structured
/// bindings: for (auto [key, value] : node.entries()).
class EntryRange {
 public:
  using iterator = IndexIterator<EntryRange, Entry>;

  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, hash_->getKeys().size()}; }
  std::size_t size() const { return hash_->getKeys().size(); }

 private:
  friend class Node;
  EntryRange(const Yaml_Hash* hash, const Node& owner) : hash_(hash), owner_(owner) {}
  friend iterator;
  Entry at(std::size_t index) const;
  const Yaml_Hash* hash_;
  Node owner_;
};

/// One loaded document owning its text, the storage of its nodes and its
/// root together: dropping it frees all three. Movable; Nodes taken from it
/// stay valid across moves and until it is destroyed. What hands out a view
/// or a Node cannot be called on a temporary document, whose storage would
/// be gone at the end of the statement: keep the document in a variable.
class Document {
 public:
  /// Loads `text`, which the document takes over. An empty expected tag
  /// accepts any document. ParseError when the reader refuses the text.
  static Document load(std::string text, std::string_view expectedTag = {});
  /// Loads the file at `path` (a std::filesystem::path converts): FileException
  /// "PATH: REASON" when it cannot be read, ParseError (naming the file)
  /// when the reader refuses it.
  static Document loadFile(const std::string& path, std::string_view expectedTag = {});

  /// The empty document: no text, root() the empty handle; what a
  /// moved-from document is too.
  Document() noexcept = default;
  Document(Document&& other) noexcept : state_(other.state_) { other.state_ = nullptr; }
  Document& operator=(Document&& other) noexcept;
  ~Document();

  /// The root; the empty handle for an empty or moved-from document.
  Node root() const&;
  Node root() const&& = delete;
  /// The text the document was loaded from.
  std::string_view text() const&;
  std::string_view text() const&& = delete;
  /// Line and column of a byte offset into text().
  Yaml_Position position(std::size_t offset) const;

 private:
  struct State;
  explicit Document(State* state) : state_(state) {}
  State* state_ = nullptr;  // owned
};

}  // namespace kesp::yaml
