// SPDX-License-Identifier: MIT
#include "check/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kesp::check {
namespace {

// The UTF-8 bytes of U+FFFD, the replacement character. The expected strings hold one for each
// byte replaced, not one for each broken sequence: a three-byte sequence cut to two bytes (E2 82)
// becomes two of them.
constexpr std::string_view kFffd = "\xEF\xBF\xBD";

struct Case {
  const char* shows;
  std::string text;
  std::string json;
};

// Each row: what it shows, the bytes, and the JSON string written for them.
TEST(JsonString, EscapesAndRepairs) {
  // A literal plus a std::string concatenates, while a literal plus a std::string_view does not
  // compile, so the rows below need this copy.
  const std::string r(kFffd);
  const Case cases[] = {
      {"plain text as it is", "key: value", "\"key: value\""},
      {"quotes and backslashes escaped", "say \"a\\b\"", "\"say \\\"a\\\\b\\\"\""},
      {"line breaks and tabs by name", "a\nb\r\tc", "\"a\\nb\\r\\tc\""},
      {"other control bytes as \\u00XX", std::string("\x01\x1f\x7f", 3),
       "\"\\u0001\\u001f\\u007f\""},
      {"a zero byte kept as an escape", std::string("a\0b", 3), "\"a\\u0000b\""},
      {"valid UTF-8 of each length kept", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "\"\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      {"the highest code point kept", "\xF4\x8F\xBF\xBF", "\"\xF4\x8F\xBF\xBF\""},
      {"a stray continuation byte replaced", "a\x80z", "\"a" + r + "z\""},
      {"a lead byte cut short by the end", "a\xE2\x82", "\"a" + r + r + "\""},
      {"a lead byte before plain text replaced alone", "\xC3z", "\"" + r + "z\""},
      {"an overlong slash replaced byte by byte", "\xC0\xAF", "\"" + r + r + "\""},
      {"an overlong three-byte form replaced", "\xE0\x80\xAF", "\"" + r + r + r + "\""},
      {"a surrogate replaced", "\xED\xA0\x80", "\"" + r + r + r + "\""},
      {"past U+10FFFF replaced", "\xF4\x90\x80\x80", "\"" + r + r + r + r + "\""},
      {"a bad byte then a good sequence", "\xFF\xC3\xA9", "\"" + r + "\xC3\xA9\""},
      {"a byte order mark is text like any other", "\xEF\xBB\xBFx", "\"\xEF\xBB\xBFx\""},
  };
  // EXPECT and not ASSERT, so one failing row does not hide the rows after it; the label names the
  // row that failed.
  for (const Case& c : cases) EXPECT_EQ(jsonString(c.text), c.json) << c.shows;
}

TEST(JsonString, AppendsAfterWhatIsThere) {
  // The object is left open on purpose: the result must end with the string's own closing quote,
  // with the earlier text untouched.
  std::string out = "{\"message\":";
  appendJsonString(out, "x\"y");
  EXPECT_EQ(out, "{\"message\":\"x\\\"y\"");
}

}  // namespace
}  // namespace kesp::check
