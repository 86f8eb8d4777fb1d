// SPDX-License-Identifier: MIT
#include "yaml/scalar.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace kesp {
namespace {

using namespace std::string_literals;

struct Conversion {
  std::string from;
  std::string to;
};

std::string printable(std::string_view s) {
  std::string out;
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 || b >= 127) {
      static const char digits[] = "0123456789abcdef";
      out += "<";
      out += digits[b >> 4];
      out += digits[b & 15];
      out += ">";
    } else {
      out += c;
    }
  }
  return out;
}

void appendByte(void* context, char byte) { static_cast<std::string*>(context)->push_back(byte); }

// The view must be offered exactly where the value is a slice of the text,
// and must then be the value; long texts take the word-at-a-time path.
TEST(Scalar, UnquotedViewIsTheValueWhereNoCopyIsNeeded) {
  const struct {
    std::string text;
    bool view;
  } cases[] = {
      {"plain words", true},
      {"", true},
      {"'single'", true},
      {"\"double\"", true},
      {"''", true},
      {"'a\"b'", true},
      {"\"a'b\"", true},
      {"'c:\\dir'", true},
      {"'a longer text with no inner quotes'", true},
      {"it''s", false},
      {"'it''s'", false},
      {"\"a\\tb\"", false},
      {"'a'b'c'", false},
      {"'open", false},
      {"\"abc", false},
      {"'", false},
      {"'x\"", false},
      {"c:\\dir", false},
      {"a longer text with a \\ in it", false},
      {"twelve bytes\"", false},
      {"\"0123456789\\\"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(printable(c.text));
    const std::optional<std::string_view> view = unquotedView(c.text);
    ASSERT_EQ(view.has_value(), c.view);
    if (view) {
      EXPECT_EQ(printable(*view), printable(unquoteScalar(c.text)));
    }
    EXPECT_EQ(needsUnquoting(c.text), c.text.find_first_of("'\"\\") != std::string::npos);
  }
}

// ScalarValue against the plain rule, unquoteScalar, on random texts made of
// the bytes that matter to quoting; one object is reused, so a view of an
// earlier owned value must not survive into a later one.
TEST(Scalar, ScalarValueIsTheUnquotedValue) {
  std::mt19937 random(14);
  const std::string_view alphabet = "ab '\"\\tn";
  ScalarValue reused;
  for (int round = 0; round < 20000; ++round) {
    std::string text(random() % 12, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    SCOPED_TRACE(printable(text));
    const std::string expected = unquoteScalar(text);
    const ScalarValue fresh(text);
    EXPECT_EQ(printable(fresh.view()), printable(expected));
    EXPECT_EQ(printable(reused.assign(text)), printable(expected));
    EXPECT_EQ(printable(reused.view()), printable(expected));
    // A value with nothing to resolve is a view of the text itself.
    const std::optional<std::string_view> view = unquotedView(text);
    if (view) {
      EXPECT_EQ(fresh.view().data(), view->data());
    }
  }
}

TEST(Scalar, UnquoteResolvesQuotesAndEscapes) {
  const Conversion cases[] = {
      {"'it''s'", "its"},
      {"\"a\\tb\"", "a\tb"},
      {"'c:\\dir'", "c:\\dir"},
      {"c:\\dir", "c:dir"},
      {"\"c:\\\\dir\"", "c:\\dir"},
      {"plain \\n text", "plain \n text"},
      {"'a\"b'", "a\"b"},
      {"\"a'b\"", "a'b"},
      {"'a'b'c'", "abc"},
      {"'open", "open"},
      {"\"abc", "abc"},
      {"\\q", "q"},
      {"ab\\", "ab"},
      {"\\x41", "A"},
      {"\"\\x41BC\"", "ABC"},
      {"\\X2a", "*"},
      {"\\xFf", "\xff"},
      {"\\x4", ""},
      {"\\x", ""},
      {"\\x4g", "g"},
      {"\\xg1", "g1"},
      {"\\N\\R\\T", "\n\r\t"},
      {"'it'\\x27's'", "it's"},
      {"\"say \\\"hi\\\"\"", "say \"hi\""},
      {"'\\n'", "\\n"},               // nothing but the quote is special in single quotes
      {"\\'\\\"", "'\""},             // escaped quotes outside quotes are plain bytes
      {"a\\\xc3\xa9", "a\xc3\xa9"},   // a backslash before a UTF-8 byte just drops
      {"\xe2\x82\xac 'x'", "\xe2\x82\xac x"},
      {"\\x00z", "\0z"s},
      {"a\0b"s, "a\0b"s},             // NUL is an ordinary byte
      {"", ""},
      {"plain words", "plain words"},
  };
  for (const Conversion& c : cases) {
    SCOPED_TRACE(printable(c.from));
    EXPECT_EQ(printable(unquoteScalar(c.from)), printable(c.to));
    std::string sunk;
    unquoteScalarTo(c.from, &appendByte, &sunk);
    EXPECT_EQ(printable(sunk), printable(c.to));
  }
}

TEST(Scalar, QuoteWritesRunsAndHexEscapes) {
  const Conversion cases[] = {
      {"", "''"},
      {"abc", "'abc'"},
      {"it's", "'it'\\x27's'"},
      {"a\nb", "'a'\\x0a'b'"},
      {"\n", "\\x0a"},
      {"''", "\\x27\\x27"},
      {"tab\there", "'tab'\\x09'here'"},
      {"a\r\n", "'a'\\x0d\\x0a"},
      {"x\\y\"z", "'x\\y\"z'"},
      {"\x1f\x7f\x80\xff", "\\x1f'\x7f\x80\xff'"},
      {"\0"s, "\\x00"},
  };
  for (const Conversion& c : cases) {
    SCOPED_TRACE(printable(c.from));
    EXPECT_EQ(printable(quoteScalar(c.from)), printable(c.to));
    std::string sunk;
    quoteScalarTo(c.from, &appendByte, &sunk);
    EXPECT_EQ(printable(sunk), printable(c.to));
    EXPECT_EQ(printable(unquoteScalar(c.to)), printable(c.from));
  }
}

TEST(Scalar, QuoteReadsBackForEveryByteString) {
  // Every single byte, every pair of bytes, and a deterministic run of longer
  // mixed strings.
  for (int a = 0; a < 256; ++a) {
    const std::string one(1, static_cast<char>(a));
    ASSERT_EQ(unquoteScalar(quoteScalar(one)), one) << "byte " << a;
    for (int b = 0; b < 256; ++b) {
      const std::string two{static_cast<char>(a), static_cast<char>(b)};
      ASSERT_EQ(unquoteScalar(quoteScalar(two)), two) << "bytes " << a << " " << b;
    }
  }
  std::uint32_t seed = 12345;
  for (int n = 0; n < 2000; ++n) {
    std::string text;
    const int length = n % 40;
    for (int i = 0; i < length; ++i) {
      seed = seed * 1103515245u + 12345u;
      text.push_back(static_cast<char>(seed >> 24));
    }
    ASSERT_EQ(printable(unquoteScalar(quoteScalar(text))), printable(text));
  }
}

TEST(Scalar, ParseBool) {
  struct Case {
    std::string text;
    bool value;
  };
  const Case cases[] = {
      {"", false},       {"false", false}, {"FALSE", false}, {"False", false},
      {"no", false},     {"No", false},    {"nO", false},    {"0", false},
      {"00", true},      {" 0", true},     {"0.0", true},    {"'false'", true},
      {"true", true},    {"yes", true},    {"off", true},    {"n", true},
      {"fals", true},    {"falsey", true}, {"noo", true},    {"no\0"s, true},
      {"f\xc3\x81lse", true},  // no folding beyond ASCII
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(printable(c.text));
    EXPECT_EQ(parseBool(c.text), c.value);
  }
}

}  // namespace
}  // namespace kesp
