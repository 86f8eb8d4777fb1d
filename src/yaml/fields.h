// SPDX-License-Identifier: MIT
// Describing an object's fields once with today's C++: one function
//   void describe(kesp::yaml::Fields& io, T& object)
// per type, found by argument-dependent lookup, reads the object from a
// Node and writes it through a Yaml_Writer. Vectors, optionals, nested named
// objects and enums through a name table need no glue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "yaml/document.h"
#include "yaml/writer.h"

namespace kesp::yaml {

/// One name of an enum's value, for tables given to Fields::field.
template <class E>
struct EnumName {
  E value;
  std::string_view name;
};

struct ReadOptions {
  /// Every key that no field names and every field (not std::optional) that
  /// the document lacks, in the object and the objects inside it, are
  /// reported together in one FieldsError when the reading ends. Otherwise
  /// the first is skipped and the second keeps its value.
  bool strict = false;
};

/// What strict reading found: one DataError per unknown key or missing
/// field, each object's unknown keys in document order and then its missing
/// fields as describe names them, an object inside another before it.
/// getMessage() is their messages, one per line; path() and position() are
/// those of the first.
class FieldsError : public DataError {
 public:
  explicit FieldsError(std::vector<DataError> problems);
  const std::vector<DataError>& problems() const noexcept { return problems_; }

 private:
  std::vector<DataError> problems_;
};

class Fields;

namespace detail {
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
inline constexpr bool kIsText =
    std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>;

std::int64_t readSigned(const Node& node, std::int64_t min, std::int64_t max, unsigned bits);
std::uint64_t readUnsigned(const Node& node, std::uint64_t max, unsigned bits);
/// The text to write for a string: bare when it reads back as itself, else quoted.
std::string scalarText(std::string_view value);
std::string doubleText(double value);
}  // namespace detail

/// The one interface a describe function sees, reading or writing.
class Fields {
 public:
  /// Reads from `hash` (a scalar written empty counts as a hash without
  /// entries); DataError when it is another kind.
  Fields(const Node& hash, ReadOptions options) : Fields(hash, options, nullptr) {}
  /// Writes to `writer`, inside the hash it has open.
  explicit Fields(Yaml_Writer& writer) : writer_(&writer) {}
  // The objects inside report into this one's problems.
  Fields(const Fields&) = delete;
  Fields& operator=(const Fields&) = delete;

  bool reading() const { return writer_ == nullptr; }

  /// A field under `name`: a number, bool, std::string (std::string_view
  /// when writing), std::vector (a scalar written empty, as an empty one is
  /// written, reads as empty), std::optional (absent means empty and is
  /// never missing) or an object with its own describe.
  template <class T>
  void field(std::string_view name, T& value) {
    if (!reading()) return write(name, value);
    if (const Node node = take(name)) {
      read(node, value);
    } else if constexpr (detail::IsOptional<T>::value) {
      value.reset();
    } else {
      missing(name);
    }
  }
  /// An enum written by the names of `names`; another text is a DataError.
  template <class E, std::size_t N>
  void field(std::string_view name, E& value, const EnumName<E> (&names)[N]) {
    if (!reading()) {
      for (const EnumName<E>& entry : names)
        if (entry.value == value) return writer_->writeField(name, detail::scalarText(entry.name));
      throwNoName(name);
    }
    const Node node = take(name);
    if (!node) return missing(name);
    const std::string text = node.as<std::string>();
    for (const EnumName<E>& entry : names)
      if (entry.name == text) {
        value = entry.value;
        return;
      }
    std::string what = "'";
    what += text;
    what += "' is not one of";
    for (const EnumName<E>& entry : names) (what += ' ') += entry.name;
    node.fail(what);
  }

  /// Ends the reading of this hash: in strict mode, the FieldsError of what
  /// it and the objects read inside it lack or hold beyond their fields.
  void finish();

 private:
  Fields(const Node& hash, ReadOptions options, std::vector<DataError>* report);
  static bool isEmptyScalar(const Node& node) { return node.isScalar() && node.text().empty(); }
  Node take(std::string_view name);
  void missing(std::string_view name);
  [[noreturn]] void throwNoName(std::string_view name) const;

  template <class T>
  void read(const Node& node, T& value) {
    if constexpr (detail::IsVector<T>::value) {
      T items;
      // An empty list is written as its key alone, which reads as a scalar
      // written empty; a hash field accepts the same (see the constructor).
      if (!isEmptyScalar(node))
        for (const Node item : node.items()) read(item, items.emplace_back());
      value = std::move(items);
    } else if constexpr (detail::IsOptional<T>::value) {
      read(node, value.emplace());
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> ||
                         std::is_same_v<T, double>) {
      value = node.as<T>();
    } else if constexpr (std::is_same_v<T, float>) {
      value = float(node.as<double>());
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
      value = T(detail::readSigned(node, std::numeric_limits<T>::min(),
                                   std::numeric_limits<T>::max(), unsigned(sizeof(T) * 8)));
    } else if constexpr (std::is_integral_v<T>) {
      value = T(detail::readUnsigned(node, std::numeric_limits<T>::max(), unsigned(sizeof(T) * 8)));
    } else {
      Fields inner(node, options_, report_);
      describe(inner, value);
      inner.finish();
    }
  }

  template <class T>
  void write(std::string_view name, const T& value) {
    if constexpr (detail::IsVector<T>::value) {
      writer_->beginList(name);
      for (const auto& item : value) write({}, item);
      writer_->endBlock();
    } else if constexpr (detail::IsOptional<T>::value) {
      if (value) write(name, *value);
    } else if constexpr (detail::kIsText<T>) {
      writer_->writeField(name, detail::scalarText(value));
    } else if constexpr (std::is_same_v<T, bool>) {
      writer_->writeField(name, value ? "true" : "false");
    } else if constexpr (std::is_floating_point_v<T>) {
      writer_->writeField(name, detail::doubleText(double(value)));
    } else if constexpr (std::is_integral_v<T>) {
      writer_->writeField(name, std::to_string(value));
    } else {
      writer_->beginHash(name);
      Fields inner(*writer_);
      // Writing only reads the object: describe takes it as T& so that one
      // function serves both directions.
      describe(inner, const_cast<T&>(value));
      writer_->endBlock();
    }
  }

  Node hash_;
  ReadOptions options_;
  std::vector<std::string_view> taken_;
  std::vector<std::string> missing_;  // strict mode only
  std::vector<DataError> problems_;   // of the outermost object
  std::vector<DataError>* report_ = &problems_;
  Yaml_Writer* writer_ = nullptr;
};

/// Reads `object` from the hash at `node` through its describe function.
template <class T>
void readFields(const Node& node, T& object, ReadOptions options = {}) {
  Fields io(node, options);
  describe(io, object);
  io.finish();
}

/// Writes `object` as the document of `writer`, which has nothing open.
template <class T>
void writeFields(Yaml_Writer& writer, const T& object) {
  writer.beginHash({});
  Fields io(writer);
  describe(io, const_cast<T&>(object));  // read only, as in Fields::write
  writer.endBlock();
}

/// How the writeFields that make their own writer lay out the lines.
enum class WriteLayout {
  tabs,    ///< Yaml_Writer's fixed layout: one tab per level, CR LF (the default)
  spaces,  ///< two spaces per level, LF: Yaml_WriterStyle{}
};

namespace detail {
constexpr Yaml_WriterStyle styleOf(WriteLayout layout) {
  return layout == WriteLayout::spaces ? Yaml_WriterStyle{"  ", "\n"}
                                       : Yaml_WriterStyle{"\t", "\r\n"};
}
}  // namespace detail

/// The text of the document with header `--- !TAG` (`---` for an empty tag)
/// that holds `object`.
template <class T>
std::string writeFields(std::string_view tag, const T& object,
                        WriteLayout layout = WriteLayout::tabs) {
  Yaml_Writer writer(tag, detail::styleOf(layout));
  writeFields(writer, object);
  return writer.getOutput();
}

/// The same text, written to `out` without an extra copy.
template <class T>
void writeFields(std::ostream& out, std::string_view tag, const T& object,
                 WriteLayout layout = WriteLayout::tabs) {
  Yaml_Writer writer(tag, detail::styleOf(layout));
  writeFields(writer, object);
  writer.writeTo(out);
}

/// The same text in any other `style`, written to `out`.
template <class T>
void writeFields(std::ostream& out, std::string_view tag, const T& object,
                 const Yaml_WriterStyle& style) {
  Yaml_Writer writer(tag, style);
  writeFields(writer, object);
  writer.writeTo(out);
}

}  // namespace kesp::yaml
