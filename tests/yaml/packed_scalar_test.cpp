// SPDX-License-Identifier: MIT
// A loaded scalar keeps its text as a distance from the node and a length in
// one word: it must give back the very view it was made from, at the edges
// of what the word holds, and answer every operation as a Yaml_Scalar of the
// same text does. Texts that do not fit are left to Yaml_Scalar.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "yaml/arena.h"
#include "yaml/element.h"
#include "yaml/load.h"

namespace kesp {
namespace {

using namespace std::string_literals;

constexpr std::uintptr_t kReach = std::uintptr_t{1} << 47;
constexpr std::size_t kLongest = (std::size_t{1} << 15) - 1;

// A view at an address that holds nothing: only compared, never read.
std::string_view viewAt(std::uintptr_t address, std::size_t size) {
  return {reinterpret_cast<const char*>(address), size};
}

TEST(PackedScalar, GivesBackItsViewAtTheEdgesOfItsReach) {
  alignas(Yaml_PackedScalar) unsigned char room[sizeof(Yaml_PackedScalar)];
  const auto at = reinterpret_cast<std::uintptr_t>(room);
  struct Case {
    const char* shows;
    std::uintptr_t address;
    std::size_t size;
    bool fits;
  };
  const Case cases[] = {
      {"just after the node", at + sizeof room, 3, true},
      {"at the node itself", at, 0, true},
      {"the farthest ahead", at + (kReach - 1), kLongest, true},
      {"one byte too far ahead", at + kReach, 1, false},
      {"the farthest behind", at - kReach, 5, true},
      {"one byte too far behind", at - kReach - 1, 5, false},
      {"one byte too long", at + 64, kLongest + 1, false},
      {"a null view", 0, 0, at < kReach},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    const std::string_view text = viewAt(c.address, c.size);
    ASSERT_EQ(Yaml_PackedScalar::fits(room, text), c.fits);
    if (!c.fits) continue;
    for (const bool plain : {false, true}) {
      const auto* node = ::new (room) Yaml_PackedScalar(text, plain);
      EXPECT_EQ(node->getText().data(), text.data());
      EXPECT_EQ(node->getText().size(), text.size());
      EXPECT_EQ(node->isPlain(), plain);
      EXPECT_TRUE(node->isScalar());
      node->~Yaml_PackedScalar();
    }
  }
}

TEST(PackedScalar, AnswersAsAScalarOfTheSameText) {
  const std::string texts[] = {
      "42",
      "  -17x",
      "'5'",
      "",
      "1.5e3",
      "12\0"
      "3"s,
      "0x10",
      "yes",
      "No",
      "'false'",
      "\"a\\tb\"",
      "'it''s'",
      "plain text # with a hash",
      std::string(kLongest, '7'),
  };
  Arena arena;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 40));
    void* room = arena.roomFor<Yaml_PackedScalar>();
    ASSERT_TRUE(Yaml_PackedScalar::fits(room, text));
    const auto* packed = ::new (room) Yaml_PackedScalar(text, false);
    const Yaml_Scalar scalar(text);
    EXPECT_EQ(packed->getText().data(), text.data());
    EXPECT_EQ(packed->getText(), scalar.getText());
    EXPECT_EQ(packed->getString(), scalar.getString());
    EXPECT_EQ(packed->getInt(), scalar.getInt());
    EXPECT_DOUBLE_EQ(packed->getFloat(), scalar.getFloat());
    EXPECT_EQ(packed->getBool(), scalar.getBool());
  }
}

// Values past the packed length still load, as views into the text, plain
// or not as their bytes say.
TEST(PackedScalar, LongValuesLoadAsScalarsOfThreeWords) {
  for (const std::size_t size : {kLongest, kLongest + 1, kLongest * 3}) {
    SCOPED_TRACE(size);
    const std::string line(size, 'x');
    const std::string block(size, 'y');
    const std::string text = "a: " + line + "\nb: |\n  " + block + "\nc: '" + line + "'\n";
    Arena arena;
    const Yaml_Element* root = loadYaml("", text, arena);
    const Yaml_Element* a = root->get("a");
    const Yaml_Element* b = root->get("b");
    const Yaml_Element* c = root->get("c");
    EXPECT_EQ(a->getText().data(), text.data() + 3);
    EXPECT_EQ(a->getText(), line);
    EXPECT_TRUE(a->isPlain());
    EXPECT_EQ(b->getText(), "  " + block + "\n");
    EXPECT_FALSE(b->isPlain());
    EXPECT_EQ(c->getString(), line);
    EXPECT_FALSE(c->isPlain());
  }
}

}  // namespace
}  // namespace kesp
