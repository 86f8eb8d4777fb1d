// SPDX-License-Identifier: MIT
// Scalar syntax: unquoteScalar(quoteScalar(s)) == s for every byte string,
// and unquoteScalar, quoteScalar, parseBool and the number prefixes agree
// with plain restatements of their rules; the sink versions agree with the
// string versions.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "yaml/element.h"
#include "yaml/scalar.h"

namespace kesp::fuzz {
namespace {

// On false, v keeps its old value and the caller must not use it.
bool hexValue(char c, int& v) {
  if (c >= '0' && c <= '9') v = c - '0';
  else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  else return false;
  return true;
}

// Quotes toggle the state and are dropped, even in the middle of the text, so a'b c'd gives ab cd.
// A quote of the other kind inside an open pair is kept as a byte. A quote still open at the end
// is no error.
std::string referenceUnquote(std::string_view t) {
  enum { Outside, Single, Double } state = Outside;
  std::string out;
  std::size_t i = 0;
  while (i < t.size()) {
    const char c = t[i];
    if (c == '\'') {
      ++i;
      if (state == Double) out += c;
      else state = state == Single ? Outside : Single;
    } else if (c == '"') {
      ++i;
      if (state == Single) out += c;
      else state = state == Double ? Outside : Double;
    } else if (c == '\\' && state != Single) {
      // A lone backslash as the last byte yields nothing.
      if (++i == t.size()) break;
      const char e = t[i];
      if (e == 'n' || e == 'N') {
        out += '\n';
        ++i;
      } else if (e == 'r' || e == 'R') {
        out += '\r';
        ++i;
      } else if (e == 't' || e == 'T') {
        out += '\t';
        ++i;
      } else if (e == 'x' || e == 'X') {
        int high = 0, low = 0;
        if (++i == t.size()) break;
        // The byte that is no digit is not consumed: the loop reads it again as ordinary text,
        // where it may still toggle a quote. \xg gives g, and so does \x4g, whose first digit is
        // lost.
        if (!hexValue(t[i], high)) continue;
        if (++i == t.size()) break;
        if (!hexValue(t[i], low)) continue;
        ++i;
        out += static_cast<char>(high * 16 + low);
      } else {
        out += e;
        ++i;
      }
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

// Runs of plain bytes are wrapped in single quotes, and each escape stands outside them, because a
// backslash inside single quotes would be literal. a'b becomes 'a'\x27'b'.
std::string referenceQuote(std::string_view t) {
  if (t.empty()) return "''";
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  bool open = false;
  for (const char c : t) {
    // Unsigned, so that bytes from 128 up do not compare as negative and get escaped.
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 || b == '\'') {
      if (open) out += '\'';
      open = false;
      out += "\\x";
      out += kDigits[b / 16];
      out += kDigits[b % 16];
    } else {
      if (!open) out += '\'';
      open = true;
      out += c;
    }
  }
  if (open) out += '\'';
  return out;
}

// False is the empty text, "0", and "false" or "no" in either letter case; the whole text must
// match, so "00" and "no " are true.
bool referenceBool(std::string_view t) {
  const auto equalsFolded = [&](std::string_view word) {
    if (t.size() != word.size()) return false;
    for (std::size_t i = 0; i < t.size(); ++i) {
      char c = t[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != word[i]) return false;
    }
    return true;
  };
  return !(t.empty() || t == "0" || equalsFolded("false") || equalsFolded("no"));
}

// Leading blanks, one optional sign, then digits up to the first other byte; no digits give 0.
// Large values wrap modulo 2^32, so 4294967295 gives -1.
std::int32_t referenceInt(std::string_view t) {
  std::size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || (t[i] >= 9 && t[i] <= 13))) ++i;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  // Unsigned arithmetic, because overflow of a signed value would be undefined.
  std::uint32_t value = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') value = value * 10 + std::uint32_t(t[i++] - '0');
  return static_cast<std::int32_t>(negative ? 0u - value : value);
}

void appendByte(void* context, char byte) { static_cast<std::string*>(context)->push_back(byte); }

}  // namespace
}  // namespace kesp::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kesp;
  using namespace kesp::fuzz;
  const std::string_view text = asText(data, size);

  const std::string quoted = quoteScalar(text);
  FUZZ_CHECK(unquoteScalar(quoted) == text);
  FUZZ_CHECK(quoted == referenceQuote(text));
  for (const char c : quoted) FUZZ_CHECK(static_cast<unsigned char>(c) >= 32);

  const std::string value = unquoteScalar(text);
  FUZZ_CHECK(value == referenceUnquote(text));
  // No escape yields more bytes than it takes up.
  FUZZ_CHECK(value.size() <= text.size());

  std::string viaSink;
  unquoteScalarTo(text, appendByte, &viaSink);
  FUZZ_CHECK(viaSink == value);
  viaSink.clear();
  quoteScalarTo(text, appendByte, &viaSink);
  FUZZ_CHECK(viaSink == quoted);

  FUZZ_CHECK(parseBool(text) == referenceBool(text));

  // The document model reads numbers from the text as written, which ends
  // at its first NUL byte.
  const Yaml_Scalar scalar(text);
  FUZZ_CHECK(scalar.getString() == value);
  FUZZ_CHECK(scalar.getBool() == referenceBool(text));
  // The input has no terminator of its own, and strtod needs one. Passing c_str() to referenceInt
  // also cuts its view at the first NUL.
  const std::string terminated(text);
  FUZZ_CHECK(scalar.getInt() == referenceInt(terminated.c_str()));
  const double expected = std::strtod(terminated.c_str(), nullptr);
  const double actual = scalar.getFloat();
  // Comparing bytes tells -0.0 from 0.0, which == would not. NaNs are matched apart, since their
  // bits may differ.
  FUZZ_CHECK((std::isnan(expected) && std::isnan(actual)) ||
             std::memcmp(&expected, &actual, sizeof actual) == 0);
  return 0;
}
