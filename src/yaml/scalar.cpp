// SPDX-License-Identifier: MIT
// Scalar syntax: both conversions are byte scanners written once as templates
// over their output, so the public sink-based versions and the string-building
// versions share one body and the string versions need no call per byte.
#include "yaml/scalar.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace kesp {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

bool hexDigit(char c, int& value) {
  if (c >= '0' && c <= '9') {
    value = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    value = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'F') {
    value = c - 'A' + 10;
  } else {
    return false;
  }
  return true;
}

enum class Quote { None, Single, Double };

template <class Out>
void unquote(std::string_view text, Out&& out) {
  Quote quote = Quote::None;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const char c = *p;
    if (c == '\'') {
      ++p;
      if (quote == Quote::Double) out(c);
      else quote = quote == Quote::Single ? Quote::None : Quote::Single;
      continue;
    }
    if (c == '"') {
      ++p;
      if (quote == Quote::Single) out(c);
      else quote = quote == Quote::Double ? Quote::None : Quote::Double;
      continue;
    }
    if (c != '\\' || quote == Quote::Single) {
      ++p;
      out(c);
      continue;
    }
    // An escape; a backslash at the very end produces nothing.
    if (++p == end) return;
    const char e = *p++;
    switch (e) {
      case 'n': case 'N': out('\n'); break;
      case 'r': case 'R': out('\r'); break;
      case 't': case 'T': out('\t'); break;
      case 'x': case 'X': {
        // Exactly two digits; a byte that is not a digit ends the escape
        // without output and is read again as ordinary text.
        int high = 0;
        int low = 0;
        if (p == end) return;
        if (!hexDigit(*p, high)) break;
        if (++p == end) return;
        if (!hexDigit(*p, low)) break;
        ++p;
        out(static_cast<char>(high * 16 + low));
        break;
      }
      default: out(e); break;
    }
  }
}

template <class Out>
void quote(std::string_view text, Out&& out) {
  if (text.empty()) {
    out('\'');
    out('\'');
    return;
  }
  bool open = false;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 || b == '\'') {
      if (open) {
        out('\'');
        open = false;
      }
      out('\\');
      out('x');
      out(kHexDigits[b >> 4]);
      out(kHexDigits[b & 15]);
    } else {
      if (!open) {
        out('\'');
        open = true;
      }
      out(c);
    }
  }
  if (open) out('\'');
}

// Equal after mapping ASCII A-Z onto a-z; `lower` is already lower case.
bool equalsFolded(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

}  // namespace

bool needsUnquoting(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  if constexpr (std::endian::native == std::endian::little) {
    // Eight bytes a step: the high bit of a byte of zeroBytes(x) is set
    // exactly when that byte of x is zero.
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    const auto zeroBytes = [](std::uint64_t x) { return ~(((x & low7) + low7) | x | low7); };
    const auto special = [&](const char* at) {
      std::uint64_t w;
      std::memcpy(&w, at, sizeof w);
      return (zeroBytes(w ^ (ones * '\'')) | zeroBytes(w ^ (ones * '"')) |
              zeroBytes(w ^ (ones * '\\'))) != 0;
    };
    if (end - p >= 8) {
      for (; end - p > 8; p += 8) {
        if (special(p)) return true;
      }
      // The last word overlaps the one before: no byte-by-byte tail.
      return special(end - 8);
    }
  }
  for (; p < end; ++p) {
    if (*p == '\'' || *p == '"' || *p == '\\') return true;
  }
  return false;
}

std::optional<std::string_view> unquotedView(std::string_view text) {
  if (!needsUnquoting(text)) return text;
  if (text.size() < 2 || text.front() != text.back()) return std::nullopt;
  const std::string_view inner = text.substr(1, text.size() - 2);
  // Inside single quotes only a single quote is special; inside double
  // quotes a double quote and the backslash are.
  if (text.front() == '\'') {
    if (inner.find('\'') == std::string_view::npos) return inner;
  } else if (text.front() == '"') {
    if (inner.find_first_of("\"\\") == std::string_view::npos) return inner;
  }
  return std::nullopt;
}

void unquoteScalarTo(std::string_view text, Yaml_ByteSink sink, void* context) {
  unquote(text, [&](char c) { sink(context, c); });
}

void quoteScalarTo(std::string_view text, Yaml_ByteSink sink, void* context) {
  quote(text, [&](char c) { sink(context, c); });
}

std::string unquoteScalar(std::string_view text) {
  // Most scalars are plain words: nothing to resolve, so copy them at once.
  if (!needsUnquoting(text)) return std::string(text);
  std::string value;
  value.reserve(text.size());
  unquote(text, [&](char c) { value.push_back(c); });
  return value;
}

std::string quoteScalar(std::string_view text) {
  std::string written;
  written.reserve(text.size() + 2);
  quote(text, [&](char c) { written.push_back(c); });
  return written;
}

bool parseBool(std::string_view text) {
  if (text.empty() || text == "0") return false;
  return !equalsFolded(text, "false") && !equalsFolded(text, "no");
}

}  // namespace kesp
