// SPDX-License-Identifier: MIT
// The search for a value's first break or colon, sixteen bytes a step and
// one byte at a time, against a plain reading of the rule, on random texts
// rich in the bytes it looks for, from every offset and at every length.
#include "yaml/byte_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

namespace kesp {
namespace {

// The rule as plainly as it can be said.
byte_scan::ValueEnd modelValueEnd(std::string_view text) {
  const std::size_t at = std::min(text.find_first_of("\r\n:"), text.size());
  const std::string_view before = text.substr(0, at);
  return {text.data() + at, before.find_first_of("'\"\\") != std::string_view::npos,
          at < text.size() && text[at] == ':'};
}

std::string describe(const byte_scan::ValueEnd& found, const char* start) {
  return std::to_string(found.at - start) + (found.quoted ? " quoted" : "") +
         (found.colon ? " colon" : "");
}

// Mostly letters and spaces, as values are, with the bytes the search
// tells apart (and bytes from 0x80 up, which compare as negative) now
// and then.
std::string randomText(std::mt19937& random, std::size_t length) {
  static const char kRare[] = {'\n', '\r', '\'', '"', '\\', ':', '\x80', '\xFF', '\0', '\t'};
  std::string text(length, ' ');
  const unsigned rareness = 4 + random() % 60;  // a few texts dense with them, most sparse
  for (char& c : text) {
    if (random() % rareness == 0) c = kRare[random() % sizeof kRare];
    else c = random() % 5 == 0 ? ' ' : char('a' + random() % 26);
  }
  return text;
}

TEST(ByteScan, ValueEndAgreesWithTheRuleEveryWay) {
  std::mt19937 random(27);
  int broken = 0, quoted = 0, colon = 0, past16 = 0;
  for (int round = 0; round < 200000; ++round) {
    const std::string text = randomText(random, random() % 80);
    const std::size_t from = text.empty() ? 0 : random() % (text.size() + 1);
    const char* const start = text.data() + from;
    const char* const end = text.data() + text.size();
    const byte_scan::ValueEnd expected = modelValueEnd(std::string_view(start, end - start));
    const std::string want = describe(expected, start);
    ASSERT_EQ(describe(byte_scan::findValueEndBytewise(start, end), start), want)
        << testing::PrintToString(text) << " from " << from;
#if defined(__SSE2__)
    ASSERT_EQ(describe(byte_scan::findValueEndVector(start, end), start), want)
        << testing::PrintToString(text) << " from " << from;
#endif
    ASSERT_EQ(describe(byte_scan::findValueEnd(start, end), start), want);
    broken += expected.at != end;
    quoted += expected.quoted;
    colon += expected.colon;
    past16 += expected.at - start >= 16;  // the vector search took more than one step
  }
  // Every outcome was drawn often.
  EXPECT_GT(broken, 20000);
  EXPECT_GT(quoted, 10000);
  EXPECT_GT(colon, 10000);
  EXPECT_GT(past16, 20000);
}

}  // namespace
}  // namespace kesp
