// SPDX-License-Identifier: MIT
// Fields: one describe function per type reads and writes vectors,
// optionals, nested named objects and enums; strict mode reports every
// unknown and missing key with its place.
#include "yaml/fields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace app {

// Reads YAML into plain structs and writes them back, using one describe function per struct for
// both directions. readFields and writeFields hand a Fields object to describe, and each field
// call there ties a key to a member; nested structs and vectors of structs lead on to their own
// describe. The tests cover a full document, a round trip, and documents with missing, unknown or
// unconvertible values. Strict and lenient reading run over the same texts, so the differences
// between the two modes show side by side.
enum class Level { Low, High };
// Pairs each enum value with its text. The order matters for one message: a refused value is
// answered with the names in this order, "low high".
constexpr kesp::yaml::EnumName<Level> kLevels[] = {{Level::Low, "low"}, {Level::High, "high"}};

// The default values are visible in the tests: a host left out of the document stays localhost.
struct Endpoint {
  std::string host = "localhost";
  std::uint16_t port = 0;
};

struct Settings {
  std::string name;
  Endpoint primary;
  Endpoint backup;  // a second object of the same type: kept apart by name
  std::vector<std::string> tags;
  std::vector<Endpoint> mirrors;
  // Being optional, this field may be absent even in strict mode, and then it is reported nowhere.
  std::optional<std::int64_t> limit;
  double ratio = 0;
  bool debug = false;
  Level level = Level::Low;
};

// Stands in the namespace of its argument type, where argument-dependent lookup finds it from
// inside the library's templates.
void describe(kesp::yaml::Fields& io, Endpoint& e) {
  io.field("host", e.host);
  io.field("port", e.port);
}

// The order of these calls is also the order in which strict mode lists the missing keys of an
// object, so moving a line changes the expected messages below.
void describe(kesp::yaml::Fields& io, Settings& s) {
  io.field("name", s.name);
  io.field("primary", s.primary);
  io.field("backup", s.backup);
  io.field("tags", s.tags);
  io.field("mirrors", s.mirrors);
  io.field("limit", s.limit);
  io.field("ratio", s.ratio);
  io.field("debug", s.debug);
  io.field("level", s.level, kLevels);
}

}  // namespace app

namespace kesp::yaml {
namespace {

// backup and the second mirror leave out host on purpose, to show the default staying in place.
// The limit of 9000000000 does not fit into 32 bits.
const char* const kFull =
    "--- !APP\n"
    "name: shop\n"
    "primary:\n"
    "  host: a.example\n"
    "  port: 80\n"
    "backup:\n"
    "  port: 81\n"
    "tags:\n"
    "  - x\n"
    "  - 'two words'\n"
    "mirrors:\n"
    "  - host: m1\n"
    "    port: 1\n"
    "  - port: 2\n"
    "limit: 9000000000\n"
    "ratio: 0.25\n"
    "debug: on\n"
    "level: high\n";

// Strict reading reports these for a document that has only some of
// Settings' fields.
const std::string kRootLacksTheRest =
    "\n/: no key 'backup' (line 1, column 1)\n/: no key 'tags' (line 1, column 1)"
    "\n/: no key 'mirrors' (line 1, column 1)\n/: no key 'ratio' (line 1, column 1)"
    "\n/: no key 'debug' (line 1, column 1)\n/: no key 'level' (line 1, column 1)";

// Starts from a fresh Settings each time, so nothing read in one mode can carry over to the other.
std::string failureOf(const Document& doc, ReadOptions options) {
  app::Settings s;
  try {
    readFields(doc.root(), s, options);
  } catch (const DataError& e) {
    return e.getMessage();
  }
  return "(no error)";
}

TEST(FieldsLayer, ReadsEveryKindOfField) {
  const Document doc = Document::load(kFull, "APP");
  app::Settings s;
  readFields(doc.root(), s);
  EXPECT_EQ(s.name, "shop");
  EXPECT_EQ(s.primary.host, "a.example");
  EXPECT_EQ(s.primary.port, 80);
  EXPECT_EQ(s.backup.host, "localhost");  // the nested objects do not merge
  EXPECT_EQ(s.backup.port, 81);
  EXPECT_EQ(s.tags, (std::vector<std::string>{"x", "two words"}));
  ASSERT_EQ(s.mirrors.size(), 2u);
  EXPECT_EQ(s.mirrors[0].host, "m1");
  EXPECT_EQ(s.mirrors[1].host, "localhost");
  EXPECT_EQ(s.mirrors[1].port, 2);
  // Compares an optional with a plain number, which is false when the optional is empty, so this
  // checks presence as well.
  EXPECT_EQ(s.limit, 9000000000);
  EXPECT_EQ(s.ratio, 0.25);
  EXPECT_TRUE(s.debug);
  EXPECT_EQ(s.level, app::Level::High);
}

TEST(FieldsLayer, WritesAConstObjectThatReadsBackTheSame) {
  app::Settings original;
  // A colon, a hash sign and quotes in one value: written bare it would not read back the same.
  // The tags below add an empty string, a leading dash and a tab.
  original.name = "with: colon #and 'quote'";
  original.primary = {"a.example", 80};
  original.tags = {"plain", "", "-dash", "tab\there"};
  original.mirrors = {{"m1", 1}, {"m2", 2}};
  original.limit = -5;
  original.ratio = 0.1;
  original.level = app::Level::High;
  const app::Settings& constant = original;
  const std::string text = writeFields("APP", constant);
  // Compares only up to the first inner quote and leaves open how that quote itself is written.
  EXPECT_NE(text.find("name: 'with: colon #and '"), std::string::npos) << text;
  EXPECT_NE(text.find("\thost: a.example\r\n"), std::string::npos)
      << text;  // bare where it reads back
  EXPECT_EQ(text.find("limit: '"), std::string::npos) << text;
  const Document doc = Document::load(text, "APP");
  app::Settings back;
  // Strict reading doubles as a check of the writer: a field that is not optional and was left
  // out, such as the untouched backup, would be reported as missing.
  readFields(doc.root(), back, {.strict = true});
  EXPECT_EQ(back.name, original.name);
  EXPECT_EQ(back.primary.host, "a.example");
  EXPECT_EQ(back.tags, original.tags);
  ASSERT_EQ(back.mirrors.size(), 2u);
  EXPECT_EQ(back.mirrors[1].host, "m2");
  EXPECT_EQ(back.limit, -5);
  // 0.1 has no exact binary form, so exact equality holds only if enough digits were written to
  // get the same double back.
  EXPECT_EQ(back.ratio, 0.1);
  EXPECT_EQ(back.level, app::Level::High);
}

TEST(FieldsLayer, AnAbsentOptionalIsEmptyAndIsNotWritten) {
  app::Settings s;
  // Set beforehand, so the test can tell that reading cleared it. An absent optional becomes
  // empty, while other absent fields keep their values in lenient mode.
  s.limit = 3;
  const Document doc = Document::load("name: x\n");
  readFields(doc.root(), s);
  EXPECT_FALSE(s.limit);
  EXPECT_EQ(writeFields("", s).find("limit"), std::string::npos);
}

TEST(FieldsLayer, StrictModeReportsUnknownAndMissingKeysWithTheirPlaces) {
  struct Case {
    const char* text;
    // A std::string, because the rows build their expected text by adding kRootLacksTheRest.
    // Unknown and missing keys are gathered, but a value that does not convert ends the reading:
    // port 70000 exceeds 65535, and its message stands alone and is the same in both modes.
    std::string strict;
    const char* lenient;
  } cases[] = {
      {"name: a\nprimary:\n  host: h\n  prot: 1\n",
       "/primary/prot: unknown key 'prot' (line 4, column 9)\n"
       "/primary: no key 'port' (line 3, column 3)" +
           kRootLacksTheRest,
       "(no error)"},
      {"name: a\nnmae: b\n",
       "/nmae: unknown key 'nmae' (line 2, column 7)\n/: no key 'primary' (line 1, column 1)" +
           kRootLacksTheRest,
       "(no error)"},
      {"name: a\nprimary:\n  host: h\n",
       "/primary: no key 'port' (line 3, column 3)" + kRootLacksTheRest, "(no error)"},
      {"primary:\n  host: h\n  port: 1\n",
       "/: no key 'name' (line 1, column 1)" + kRootLacksTheRest, "(no error)"},
      {"name: a\nprimary:\n  port: 70000\n",
       "/primary/port: '70000' is not a uint16 (line 3, column 9)",
       "/primary/port: '70000' is not a uint16 (line 3, column 9)"},
      {"name: a\nlevel: medium\n", "/level: 'medium' is not one of low high (line 2, column 8)",
       "/level: 'medium' is not one of low high (line 2, column 8)"},
      {"name: a\ntags: x\n", "/tags: expected a list, found a scalar (line 2, column 7)",
       "/tags: expected a list, found a scalar (line 2, column 7)"},
      {"name: a\nprimary: x\n", "/primary: expected a hash, found a scalar (line 2, column 10)",
       "/primary: expected a hash, found a scalar (line 2, column 10)"},
  };
  for (const Case& c : cases) {
    const Document doc = Document::load(c.text);
    EXPECT_EQ(failureOf(doc, {.strict = true}), c.strict) << c.text;
    EXPECT_EQ(failureOf(doc, {}), c.lenient) << c.text;
  }
}

TEST(FieldsLayer, StrictModeGathersEveryProblemOfEveryObjectInOneError) {
  const Document doc = Document::load(
      "name: a\n"
      "primary:\n"
      "  host: h\n"
      "  prot: 1\n"
      "backup:\n"
      "  host: b\n"
      "  port: 2\n"
      "tags:\n"
      "  - x\n"
      "mirrors:\n"
      "  - host: m\n"
      "    port: 1\n"
      "  - port: 2\n"
      "    extra: 3\n"
      "ratio: 1\n"
      "debug: on\n"
      "colour: red\n");
  struct Problem {
    const char* path;
    unsigned line;
    const char* message;
  } expected[] = {
      {"/primary/prot", 4, "/primary/prot: unknown key 'prot' (line 4, column 9)"},
      {"/primary", 3, "/primary: no key 'port' (line 3, column 3)"},
      {"/mirrors/1/extra", 14, "/mirrors/1/extra: unknown key 'extra' (line 14, column 12)"},
      {"/mirrors/1", 13, "/mirrors/1: no key 'host' (line 13, column 5)"},
      {"/colour", 17, "/colour: unknown key 'colour' (line 17, column 9)"},
      {"/", 1, "/: no key 'level' (line 1, column 1)"},
  };
  app::Settings s;
  try {
    readFields(doc.root(), s, {.strict = true});
    FAIL() << "no error";
  } catch (const FieldsError& e) {
    // Must hold before the loop, which indexes problems() by the expected count.
    ASSERT_EQ(e.problems().size(), std::size(expected));
    std::string lines;
    for (std::size_t i = 0; i < std::size(expected); ++i) {
      const DataError& problem = e.problems()[i];
      EXPECT_EQ(problem.path(), expected[i].path);
      ASSERT_TRUE(problem.position());
      EXPECT_EQ(problem.position()->line, expected[i].line);
      EXPECT_EQ(problem.getMessage(), expected[i].message);
      // Rebuilds the joined message: one problem per line, with no line break before the first or
      // after the last.
      lines += (i ? "\n" : "") + problem.getMessage();
    }
    EXPECT_EQ(e.getMessage(), lines);
    EXPECT_EQ(e.path(), "/primary/prot");  // the first problem's
    EXPECT_EQ(e.position()->line, 4u);
  }
  // The same document reads without error in lenient mode, since everything it does provide
  // converts.
  EXPECT_EQ(failureOf(doc, {}), "(no error)");
}

TEST(FieldsLayer, LenientModeKeepsValuesOfMissingFields) {
  app::Settings s;
  s.name = "kept";
  s.primary.port = 7;
  // name and primary are absent and keep what was set above; extra is unknown and skipped,
  // although it holds a list.
  const Document doc = Document::load("ratio: 2\nextra:\n  - ignored\n");
  readFields(doc.root(), s);
  EXPECT_EQ(s.name, "kept");
  EXPECT_EQ(s.primary.port, 7);
  EXPECT_EQ(s.ratio, 2.0);
}

}  // namespace
}  // namespace kesp::yaml
