// SPDX-License-Identifier: MIT
// Fields written and read back: an empty list is written as its key alone
// and reads back empty; both writeFields forms lay out alike; and generated
// objects (lists, empty ones too, optionals, nested objects, awkward texts)
// come back equal in every layout and mode.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "yaml/fields.h"

namespace garden {

// Writes objects to YAML and reads them back, expecting equality. Each struct has a describe
// overload that lists its fields once, and readFields and writeFields both work through it. The
// first tests fix the exact text for empty lists and for objects with nothing set, and the errors
// for values that are no list. The last one draws random Tree objects from Garden and takes each
// through both layouts and both strictness modes.
enum class Soil { Clay, Sand, Loam };
// Pairs each enumerator with its name in the text. describe for Branch hands this table to field()
// along with the value.
constexpr kesp::yaml::EnumName<Soil> kSoils[] = {
    {Soil::Clay, "clay"}, {Soil::Sand, "sand"}, {Soil::Loam, "loam"}};

struct Leaf {
  std::string text;
  std::int32_t number = 0;
  // Three states have to survive the round trip: absent, false and true.
  std::optional<bool> flag;
  bool operator==(const Leaf&) const = default;
};

struct Branch {
  std::string name;
  std::vector<std::string> words;
  std::vector<Leaf> leaves;
  std::vector<std::vector<std::int64_t>> grid;
  // Absent and present but empty are different values to ==, so the text has to keep them apart.
  std::optional<std::vector<std::uint16_t>> ports;
  std::optional<Leaf> extra;
  Leaf leaf;
  // The defaulted == compares this exactly, so the written digits must give back the same double,
  // not a near one.
  double ratio = 0;
  Soil soil = Soil::Clay;
  bool operator==(const Branch&) const = default;
};

struct Tree {
  std::vector<Branch> branches;
  std::optional<std::string> note;
  Branch trunk;
  // std::uint8_t is normally an alias of unsigned char, so this list checks that such elements are
  // treated as numbers from 0 to 255 and not as characters.
  std::vector<std::uint8_t> rings;
  std::uint64_t age = 0;
  bool operator==(const Tree&) const = default;
};

// Only optionals: with none set, the object is written as its key alone.
struct Pot {
  std::optional<std::string> label;
  bool operator==(const Pot&) const = default;
};

// Has one member of each shape that can be written as a bare key: a list of scalars, an object
// with nothing set, and a list of such objects.
struct Bed {
  std::vector<std::string> plants;
  Pot pot;
  std::vector<Pot> pots;
  bool operator==(const Bed&) const = default;
};

// These overloads stand in the namespace of their structs, so the library's templates find them by
// argument-dependent lookup. The order of the calls is the order of the keys in the written text.
void describe(kesp::yaml::Fields& io, Leaf& l) {
  io.field("text", l.text);
  io.field("number", l.number);
  io.field("flag", l.flag);
}

void describe(kesp::yaml::Fields& io, Branch& b) {
  io.field("name", b.name);
  io.field("words", b.words);
  io.field("leaves", b.leaves);
  io.field("grid", b.grid);
  io.field("ports", b.ports);
  io.field("extra", b.extra);
  io.field("leaf", b.leaf);
  io.field("ratio", b.ratio);
  // An enum needs its name table as a third argument; the other fields are handled by their type
  // alone.
  io.field("soil", b.soil, kSoils);
}

void describe(kesp::yaml::Fields& io, Tree& t) {
  io.field("branches", t.branches);
  io.field("note", t.note);
  io.field("trunk", t.trunk);
  io.field("rings", t.rings);
  io.field("age", t.age);
}

void describe(kesp::yaml::Fields& io, Pot& p) { io.field("label", p.label); }

void describe(kesp::yaml::Fields& io, Bed& b) {
  io.field("plants", b.plants);
  io.field("pot", b.pot);
  io.field("pots", b.pots);
}

}  // namespace garden

namespace kesp::yaml {
namespace {

using garden::Bed;
using garden::Tree;

// What reading `text` into a Bed that already holds lists gives, or the
// error's message.
std::string bedRead(const std::string& text, bool strict, Bed& bed) {
  // The bed starts out filled, so a read that left a list or the label untouched would show up as
  // a difference.
  bed = {{"old"}, {"kept"}, {{"old"}}};
  try {
    const Document doc = Document::load(text);
    readFields(doc.root(), bed, {.strict = strict});
  } catch (const DataError& e) {
    return e.getMessage();
  }
  return "(no error)";
}

TEST(FieldsRoundTrip, AKeyWithoutAValueIsAnEmptyList) {
  const char* const texts[] = {
      "plants:\npot:\npots:\n",
      "plants:\npot:\npots:",            // no line end at the end
      "plants: \r\npot: \r\npots:\r\n",  // a space after the colon, CR LF
      "# a comment line\nplants:\n# another\npot:\npots:\n",
      "pot:\nplants:\npots:\n",
  };
  for (const char* text : texts)
    for (const bool strict : {true, false}) {
      Bed bed;
      EXPECT_EQ(bedRead(text, strict, bed), "(no error)") << text << strict;
      // All three members must be back to their defaults; the label `kept` has to be gone as well
      // as the old list items.
      EXPECT_EQ(bed, Bed{}) << text << strict;
    }
}

TEST(FieldsRoundTrip, AnEmptyListInsideAListIsAnItemWithoutAValue) {
  garden::Branch branch;
  // The first and last dashes have nothing after them and nothing indented below them, so they are
  // empty rows around the row {1, 2}.
  const Document doc = Document::load("grid:\n  -\n  -\n    - 1\n    - 2\n  -\n");
  readFields(doc.root(), branch);
  EXPECT_EQ(branch.grid, (std::vector<std::vector<std::int64_t>>{{}, {1, 2}, {}}));
}

TEST(FieldsRoundTrip, AListFieldStillRefusesAnyOtherScalar) {
  // Only a missing value stands for an empty list. A quoted empty string is a scalar that is
  // present, so it is refused like `x`, and strict mode makes no difference to the message.
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"plants: x\npot:\npots:\n", "/plants: expected a list, found a scalar (line 1, column 9)"},
      {"plants: ''\npot:\npots:\n", "/plants: expected a list, found a scalar (line 1, column 9)"},
      // The subset has no flow collections: "[]" is a plain text.
      {"plants: []\npot:\npots:\n", "/plants: expected a list, found a scalar (line 1, column 9)"},
      {"plants:\n  a: 1\npot:\npots:\n",
       "/plants: expected a list, found a hash (line 2, column 3)"},
  };
  for (const Case& c : cases)
    for (const bool strict : {true, false}) {
      Bed bed;
      EXPECT_EQ(bedRead(c.text, strict, bed), c.message) << c.text << strict;
    }
}

TEST(FieldsRoundTrip, EmptyListsAndObjectsAreWrittenAsTheirKeyAndReadBack) {
  const Bed empty;
  // Without a layout argument the text has CR LF line ends and an empty line after the header.
  const std::string text = writeFields("BED", empty);
  EXPECT_EQ(text, "--- !BED\r\n\r\nplants:\r\npot:\r\npots:\r\n");
  for (const bool strict : {true, false}) {
    Bed back;
    EXPECT_EQ(bedRead(text, strict, back), "(no error)") << strict;
    EXPECT_EQ(back, empty) << strict;
  }
  // Three pots, of which only the middle one has a label. The others become bare dashes, which
  // keeps the number of items and their order.
  const Bed some{{}, {}, {{}, {"two words"}, {}}};
  // An empty tag leaves a plain `---` header. The label is quoted in the result because it
  // contains a space.
  const std::string items = writeFields("", some, WriteLayout::spaces);
  EXPECT_EQ(items, "---\n\nplants:\npot:\npots:\n  -\n  -\n    label: 'two words'\n  -\n");
  Bed back;
  EXPECT_EQ(bedRead(items, true, back), "(no error)");
  EXPECT_EQ(back, some);
}

TEST(FieldsRoundTrip, BothFormsOfWriteFieldsLayOutAlike) {
  const Bed bed{{"fern", "moss"}, {"clay pot"}, {{"a"}}};
  Yaml_Writer fixed("BED");  // the lower level's own fixed layout
  writeFields(fixed, bed);
  const std::string tabs =
      "--- !BED\r\n\r\nplants:\r\n\t- fern\r\n\t- moss\r\npot:\r\n\tlabel: 'clay pot'\r\n"
      "pots:\r\n\t-\r\n\t\tlabel: a\r\n";
  const std::string spaces =
      "--- !BED\n\nplants:\n  - fern\n  - moss\npot:\n  label: 'clay pot'\npots:\n  -\n    label: "
      "a\n";
  EXPECT_EQ(fixed.getOutput(), tabs);

  std::ostringstream byDefault;
  writeFields(byDefault, "BED", bed);
  EXPECT_EQ(writeFields("BED", bed), tabs);
  EXPECT_EQ(byDefault.str(), tabs);

  // The expected text is held by reference; both strings are locals of the test and outlive the
  // table.
  struct Case {
    WriteLayout layout;
    const std::string& expected;
  } cases[] = {{WriteLayout::tabs, tabs}, {WriteLayout::spaces, spaces}};
  for (const Case& c : cases) {
    std::ostringstream out;
    writeFields(out, "BED", bed, c.layout);
    EXPECT_EQ(out.str(), c.expected);
    EXPECT_EQ(writeFields("BED", bed, c.layout), c.expected);
  }
  std::ostringstream styled;
  writeFields(styled, "BED", bed, Yaml_WriterStyle{});  // any style, as before
  EXPECT_EQ(styled.str(), spaces);
}

// Generated objects. The texts mix marks that start syntax, blanks at either
// end, line breaks, quotes, escapes' backslash, control bytes, UTF-8 and
// bytes that are no UTF-8, and words the reader might take for something
// else.
class Garden {
 public:
  // A fixed seed gives the same objects on each run with the same standard library, so an
  // iteration number from a failure message can be reached again.
  explicit Garden(std::uint32_t seed) : random_(seed) {}

  Tree tree() {
    Tree t;
    t.branches.resize(count(3));
    for (garden::Branch& b : t.branches) b = branch();
    if (chance()) t.note = text();
    t.trunk = branch();
    // The length is drawn once, in the initializer, and counted down. A condition such as `i <
    // count(5)` would draw a new bound on every pass.
    for (std::size_t i = count(5); i > 0; --i) t.rings.push_back(std::uint8_t(below(256)));
    t.age = chance() ? std::numeric_limits<std::uint64_t>::max() : below(1000000);
    return t;
  }

 private:
  garden::Branch branch() {
    garden::Branch b;
    b.name = text();
    for (std::size_t i = count(4); i > 0; --i) b.words.push_back(text());
    for (std::size_t i = count(3); i > 0; --i) b.leaves.push_back(leaf());
    b.grid.resize(count(3));
    for (std::vector<std::int64_t>& row : b.grid)
      for (std::size_t i = count(3); i > 0; --i)
        row.push_back(chance() ? std::numeric_limits<std::int64_t>::min()
                               : std::int64_t(below(2000)) - 1000);
    if (chance()) {
      b.ports.emplace();  // may stay empty: an empty list that is present
      for (std::size_t i = count(3); i > 0; --i) b.ports->push_back(std::uint16_t(below(65536)));
    }
    if (chance()) b.extra = leaf();
    b.leaf = leaf();
    const double ratios[] = {0.0,       -0.5,      0.1,
                             1e300,     -2.5e-300, 3.0,
                             12345.678, 5e-324,    -std::numeric_limits<double>::infinity()};
    // The factor runs from 1 to 7, so 1e300 stays finite, 5e-324 stays a tiny subnormal, and zero
    // and infinity do not change. None of the products is NaN, which would never compare equal.
    b.ratio = ratios[below(std::size(ratios))] * double(below(7) + 1);
    // The bound matches the three enumerators, so the cast gives only values that have a name in
    // kSoils.
    b.soil = garden::Soil(below(3));
    return b;
  }

  garden::Leaf leaf() {
    garden::Leaf l;
    l.text = text();
    l.number = chance() ? std::numeric_limits<std::int32_t>::min() : std::int32_t(below(200)) - 100;
    // Two separate draws: the first decides whether there is a flag, the second its value.
    if (chance()) l.flag = chance();
    return l;
  }

  // Joins up to three words, each followed about half the time by a random byte, so the result may
  // be empty, or may hold NUL or broken UTF-8. The last word has an explicit length of 3 because
  // its NUL would otherwise end it after `a`.
  std::string text() {
    static const std::string_view kWords[] = {
        "",      "-",          "- x",  "~",           "null", "true",
        "no",    "0x1F",       "010",  "1e3",         ".inf", "[]",
        "{}",    "key: value", "#",    "a #b",        "|",    ">",
        "!tag",  "&a",         "*a",   "'",           "\"",   "''",
        "\\",    "\\n",        "%",    "@",           "`",    "?",
        " ",     "\t",         "\r\n", "line\nbreak", "é",    "\xC3",
        "\xFF",  "\x01",       "\x7F", "---",         "...",  "plain",
        "a/b.c", "x_y+z",      "1",    "-1",          "é:",   std::string_view("a\0b", 3)};
    std::string t;
    for (std::size_t i = count(3); i > 0; --i) {
      t += kWords[below(std::size(kWords))];
      if (chance()) t += char(below(256));
    }
    return t;
  }

  std::size_t count(std::size_t most) { return below(most + 1); }  // 0 included
  bool chance() { return below(2) == 1; }
  // Gives 0 to bound - 1, since the distribution includes both ends. The bound must be at least 1:
  // for 0 the subtraction would wrap round to the full 64-bit range.
  std::uint64_t below(std::uint64_t bound) {
    return std::uniform_int_distribution<std::uint64_t>(0, bound - 1)(random_);
  }

  // Every draw advances this one generator, so adding or reordering a draw changes all objects
  // after it.
  std::mt19937 random_;
};

TEST(FieldsRoundTrip, GeneratedObjectsReadBackEqualInEveryLayoutAndMode) {
  Garden garden(20270103);
  int emptyLists = 0;
  for (int iteration = 0; iteration < 2000; ++iteration) {
    const Tree original = garden.tree();
    // Adds up to two per iteration. The trunk's words are empty one time in five and the branches
    // one time in four, so 2000 iterations give about 900, well above the 500 asked for at the
    // end.
    emptyLists += original.trunk.words.empty() + original.branches.empty();
    for (const WriteLayout layout : {WriteLayout::tabs, WriteLayout::spaces}) {
      std::ostringstream streamed;
      writeFields(streamed, "TREE", original, layout);
      const std::string text = writeFields("TREE", original, layout);
      ASSERT_EQ(streamed.str(), text) << "iteration " << iteration;
      for (const bool strict : {true, false}) {
        // Over another generated object: every list, also an empty one, and
        // every optional, also an absent one, replaces what was there.
        Tree back = garden.tree();
        try {
          // The tag given here has to match the one the text was written with.
          const Document doc = Document::load(text, "TREE");
          readFields(doc.root(), back, {.strict = strict});
        } catch (const Exception& e) {
          FAIL() << "iteration " << iteration << ": " << e.getMessage() << "\n" << text;
        }
        // On failure the message shows the text and then the object read back, written in the same
        // layout, so the two can be compared line by line.
        ASSERT_TRUE(back == original) << "iteration " << iteration << " strict " << strict << "\n"
                                      << text << "\nread back as\n"
                                      << writeFields("TREE", back, layout);
      }
    }
  }
  EXPECT_GT(emptyLists, 500);  // the empty lists were really there
}

}  // namespace
}  // namespace kesp::yaml
