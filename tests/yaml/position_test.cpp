// SPDX-License-Identifier: MIT
#include "yaml/position.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "yaml/load.h"

namespace kesp {
namespace {

// Goes from a view to its offset and on to "line:column". The piece has to be a view into the text
// the index was built from: its address gives the place, which is why an empty view has one too.
std::string at(const Yaml_LineIndex& lines, std::string_view piece) {
  const Yaml_Position p = lines.position(lines.offsetOf(piece));
  return std::to_string(p.line) + ":" + std::to_string(p.column);
}

TEST(LineIndex, CountsEveryKindOfLineBreakOnce) {
  // CR LF is one break, a lone CR or LF one each, LF CR two.
  const std::string_view text = "a\r\nb\rc\nd\n\re";
  const Yaml_LineIndex lines(text);
  const struct {
    std::size_t offset;
    const char* expected;
  } cases[] = {{0, "1:1"}, {1, "1:2"}, {3, "2:1"}, {5, "3:1"}, {7, "4:1"}, {9, "5:1"}, {10, "6:1"},
               {99, "6:2"}};
  for (const auto& c : cases) {
    const Yaml_Position p = lines.position(c.offset);
    EXPECT_EQ(std::to_string(p.line) + ":" + std::to_string(p.column), c.expected) << c.offset;
  }
  // A line's text comes without its break, and a number past the last line gives an empty text.
  EXPECT_EQ(lines.lineText(1), "a");
  EXPECT_EQ(lines.lineText(2), "b");
  EXPECT_EQ(lines.lineText(6), "e");
  EXPECT_EQ(lines.lineText(7), "");
}

TEST(Anchor, EveryNodeOfALoadedTreeHasItsPlace) {
  const std::string_view text =
      "name: x\n"
      "empty:\n"
      "items:\n"
      "  -\n"
      "  - b\n"
      "  - key: v\n";
  const Yaml_Element* root = loadYaml("", text);
  const Yaml_LineIndex lines(text);
  EXPECT_EQ(at(lines, Yaml_anchorOf(root)), "1:1");
  EXPECT_EQ(at(lines, Yaml_anchorOf(root->get("name"))), "1:7");
  // An empty value marks where it would stand.
  EXPECT_EQ(at(lines, Yaml_anchorOf(root->get("empty"))), "2:7");
  const Yaml_Element* items = root->get("items");
  EXPECT_EQ(at(lines, Yaml_anchorOf(items)), "4:4");
  EXPECT_EQ(at(lines, Yaml_anchorOf(items->at(1))), "5:5");
  EXPECT_EQ(at(lines, Yaml_anchorOf(items->at(2))), "6:5");

  // An item of a list has a parent but no key, a value in a hash has both, and the root has no
  // parent.
  const Yaml_Place place = Yaml_placeOf(root, items->at(2));
  EXPECT_EQ(place.parent, items);
  EXPECT_TRUE(place.key.empty());
  EXPECT_EQ(Yaml_placeOf(root, root->get("name")).key, "name");
  EXPECT_EQ(Yaml_placeOf(root, root).parent, nullptr);
}

TEST(Anchor, ANodeOutsideAnyTextHasNone) {
  // A default view has a null data pointer, and the anchor passes it on, so no text can contain
  // it.
  const Yaml_Scalar computed{std::string_view{}};
  EXPECT_EQ(Yaml_anchorOf(&computed).data(), nullptr);
  const Yaml_LineIndex lines("a: 1\n");
  EXPECT_FALSE(lines.contains(Yaml_anchorOf(&computed)));
}

}  // namespace
}  // namespace kesp
