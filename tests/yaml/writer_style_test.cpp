// SPDX-License-Identifier: MIT
// A writer's chosen layout, its output without a copy and to a stream, and
// writeFields in a style reading back the same.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "yaml/fields.h"
#include "yaml/writer.h"

namespace kesp {
namespace {

void writeSample(Yaml_Writer& w) {
  w.beginHash({});
  w.writeField("a", "1");
  w.beginHash("b");
  w.writeField("c", "2");
  w.beginList("d");
  w.writeField({}, "x");
  w.endBlock();
  w.endBlock();
  w.endBlock();
}

TEST(WriterStyle, IndentAndLineEndAsChosen) {
  struct Case {
    Yaml_WriterStyle style;
    const char* expected;
  } cases[] = {
      {{}, "--- !T\n\na: 1\nb:\n  c: 2\n  d:\n    - x\n"},
      {{"    ", "\r\n"}, "--- !T\r\n\r\na: 1\r\nb:\r\n    c: 2\r\n    d:\r\n        - x\r\n"},
      {{"\t", "\r\n"}, nullptr},  // the fixed writer's own style
  };
  Yaml_Writer fixed("T");
  writeSample(fixed);
  for (const Case& c : cases) {
    Yaml_Writer w("T", c.style);
    writeSample(w);
    EXPECT_EQ(w.getOutput(), c.expected ? std::string(c.expected) : fixed.getOutput());
  }
}

TEST(WriterStyle, OutputWithoutACopyAndToAStream) {
  Yaml_Writer w("T", {});
  writeSample(w);
  EXPECT_EQ(w.output(), w.getOutput());
  EXPECT_EQ(w.output().data(), w.output().data());  // a view of the writer's own buffer
  std::ostringstream out;
  w.writeTo(out);
  EXPECT_EQ(out.str(), w.getOutput());
  Yaml_Writer fixed("T");
  writeSample(fixed);
  EXPECT_EQ(fixed.output(), fixed.getOutput());  // the fixed writer offers it too
}

}  // namespace
}  // namespace kesp

namespace shelf {
struct Item {
  std::string name;
  std::vector<int> sizes;
};
void describe(kesp::yaml::Fields& io, Item& item) {
  io.field("name", item.name);
  io.field("sizes", item.sizes);
}
}  // namespace shelf

namespace kesp::yaml {
namespace {

TEST(WriterStyle, WriteFieldsToAStreamInAStyleReadsBack) {
  const shelf::Item item{"two words", {1, -2}};
  std::ostringstream out;
  writeFields(out, "ITEM", item, {"  ", "\n"});
  EXPECT_EQ(out.str(), "--- !ITEM\n\nname: 'two words'\nsizes:\n  - 1\n  - -2\n");
  shelf::Item back;
  const Document doc = Document::load(out.str(), "ITEM");
  readFields(doc.root(), back, {.strict = true});
  EXPECT_EQ(back.name, item.name);
  EXPECT_EQ(back.sizes, item.sizes);
}

}  // namespace
}  // namespace kesp::yaml
