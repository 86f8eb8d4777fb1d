// SPDX-License-Identifier: MIT
// The reading side of Yaml_IO: each named operation fills its variable only
// when the current token's key is the field's name, and never advances; the
// list and hash operations walk their block and leave its EndBlock current,
// so that the enclosing loop's skip() finishes the entry that held them.
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "yaml/element.h"
#include "yaml/error.h"
#include "yaml/reader.h"
#include "yaml/scalar.h"

namespace kesp {
namespace {

bool isAsciiSpace(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }

int digitValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// Integer with automatic base ("0x" hex, "0b" binary, "0" octal, else
// decimal), accumulated in 64 bits and saturated at the signed 64-bit range.
// A NUL byte is never white space, a sign or a digit, so it ends the number
// exactly as it would in a NUL-terminated copy.
std::int64_t parseAutoBase(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  while (i < n && isAsciiSpace(at(i))) ++i;
  bool negative = false;
  if (i < n && (at(i) == '+' || at(i) == '-')) {
    negative = at(i) == '-';
    ++i;
  }
  int base = 10;
  if (i < n && at(i) == '0') {
    base = 8;  // the "0" stays to be read as an octal digit
    if (i + 1 < n) {
      unsigned char letter = at(i + 1);
      if (letter == 'x' || letter == 'X') base = 16;
      if (letter == 'b' || letter == 'B') base = 2;
      if (base != 8) i += 2;
    }
  }
  // The magnitude a negative number may reach is one more than a positive's.
  const std::uint64_t limit =
      std::uint64_t(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
  std::uint64_t magnitude = 0;
  bool overflow = false;
  for (; i < n; ++i) {
    int d = digitValue(at(i));
    if (d >= base) break;
    if (overflow) continue;
    if (magnitude > (limit - std::uint64_t(d)) / std::uint64_t(base)) overflow = true;
    else magnitude = magnitude * std::uint64_t(base) + std::uint64_t(d);
  }
  if (overflow) {
    return negative ? std::numeric_limits<std::int64_t>::min()
                    : std::numeric_limits<std::int64_t>::max();
  }
  return static_cast<std::int64_t>(negative ? 0 - magnitude : magnitude);
}

[[noreturn]] void invalidUtf8() { throw Error(std::string(yaml_messages::kInvalidUtf8)); }

// Code point of the first UTF-8 character of a non-empty text; the rest of
// the text is not looked at.
std::uint32_t firstCodePoint(std::string_view text) {
  const auto first = static_cast<unsigned char>(text[0]);
  if (first < 0x80) return first;
  int length = 0;
  while (length < 8 && (first & (0x80u >> length))) ++length;
  if (length < 2 || length > 4 || std::size_t(length) > text.size()) invalidUtf8();
  const auto second = static_cast<unsigned char>(text[1]);
  if (first == 0xC0 || first == 0xC1 || (first == 0xE0 && second < 0xA0) ||
      (first == 0xF0 && second < 0x90)) {
    invalidUtf8();
  }
  std::uint32_t code = first & (0x7Fu >> length);
  for (int k = 1; k < length; ++k) {
    const auto byte = static_cast<unsigned char>(text[k]);
    if ((byte & 0xC0) != 0x80) invalidUtf8();
    code = code << 6 | (byte & 0x3Fu);
  }
  if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF || code == 0xFFFE ||
      code == 0xFFFF) {
    invalidUtf8();
  }
  return code;
}

}  // namespace

void Yaml_Reader::ioString(std::string_view name, std::string& value) {
  if (getKey() == name) value = getValueString();
}

void Yaml_Reader::ioChar(std::string_view name, std::uint32_t& value) {
  if (getKey() != name) return;
  std::string text = getValueString();
  if (!text.empty()) value = firstCodePoint(text);  // an empty value leaves the field alone
}

void Yaml_Reader::ioInt(std::string_view name, std::int32_t& value) {
  if (getKey() == name) value = parseDecimalInt(getValueText());
}

void Yaml_Reader::ioUint(std::string_view name, std::uint32_t& value) {
  if (getKey() == name) value = static_cast<std::uint32_t>(parseAutoBase(getValueText()));
}

void Yaml_Reader::ioBool(std::string_view name, bool& value) {
  if (getKey() == name) value = parseBool(getValueText());
}

void Yaml_Reader::ioUbyte(std::string_view name, std::uint8_t& value) {
  if (getKey() == name) value = static_cast<std::uint8_t>(parseDecimalInt(getValueText()));
}

void Yaml_Reader::ioList(std::string_view name, Yaml_SetLength setLength,
                         Yaml_GetLength getLength, Yaml_ItemCallback item) {
  if (getKey() != name || getToken().kind != BeginList) return;
  next();
  setLength(getLength.context, 0);
  // End cannot appear before the list's EndBlock unless a callback consumed
  // it; stopping there keeps such a callback from looping forever.
  for (std::int32_t i = 0; getToken().kind != EndBlock && getToken().kind != End; ++i) {
    setLength(getLength.context, i + 1);
    item.function(item.context, i);
    skip();
  }
}

void Yaml_Reader::ioItem(std::string& value) { value = getValueString(); }

void Yaml_Reader::ioHash(Yaml_BodyCallback body) {
  if (getToken().kind != BeginHash) return;
  next();
  while (getToken().kind != EndBlock && getToken().kind != End) {
    body.function(body.context);
    skip();
  }
}

}  // namespace kesp
