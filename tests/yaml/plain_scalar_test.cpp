// SPDX-License-Identifier: MIT
// The reader marks a scalar plain when its text has no quote and no
// backslash: the walk then takes the text as the value without a look. The
// mark must agree with the plain rule (needsUnquoting) for every line value,
// at every length and place in the input (the scanner reads sixteen bytes a
// step, and the last line of a text is read byte by byte).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "yaml/arena.h"
#include "yaml/element.h"
#include "yaml/load.h"
#include "yaml/scalar.h"

namespace kesp {
namespace {

TEST(PlainScalar, MarkAgreesWithThePlainRule) {
  std::mt19937 random(14);
  const std::string_view alphabet = "abc xyz'\"\\#";
  std::size_t plain = 0;
  std::size_t marked = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::size_t lines = 1 + random() % 6;
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) {
      // Values of up to 40 bytes, so that a quote falls before, in and after
      // a sixteen-byte step; some quotes only after the line break.
      std::string value(1 + random() % 40, 'a');
      for (char& c : value) c = alphabet[random() % alphabet.size()];
      if (value.front() == ' ' || value.front() == '#') value.front() = 'v';
      text.append("k").append(std::to_string(i)).append(": ").append(value);
      if (i + 1 < lines || random() % 2) text.append(random() % 3 ? "\n" : "\r\n");
    }
    SCOPED_TRACE(text);
    Arena arena;
    const auto* hash = static_cast<const Yaml_Hash*>(loadYaml("", text, arena));
    ASSERT_TRUE(hash->isHash());
    for (const Yaml_Element* value : hash->getValues()) {
      ASSERT_TRUE(value->isScalar());
      const bool expected = !needsUnquoting(value->getText());
      EXPECT_EQ(value->isPlain(), expected) << value->getText();
      plain += expected;
      marked += value->isPlain();
    }
  }
  // Both kinds were drawn.
  EXPECT_GT(plain, 100u);
  EXPECT_GT(marked, 100u);
}

// Empty values are plain too; a block literal's text is not looked at.
TEST(PlainScalar, EmptyValuesAndBlocks) {
  Arena arena;
  const Yaml_Element* doc = loadYaml("", "a:\nb: |\n  it's\nc: x\n", arena);
  EXPECT_TRUE(doc->get("a")->isPlain());
  EXPECT_EQ(doc->get("a")->getText(), "");
  EXPECT_FALSE(doc->get("b")->isPlain());
  EXPECT_TRUE(doc->get("c")->isPlain());
  EXPECT_FALSE(Yaml_Scalar("x").isPlain());
}

}  // namespace
}  // namespace kesp
