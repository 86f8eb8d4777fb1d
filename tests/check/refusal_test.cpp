// SPDX-License-Identifier: MIT
#include "check/refusal.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "test_util.h"
#include "yaml/error.h"
#include "yaml/load.h"
#include "yaml/position.h"

namespace kesp::check {
namespace {

// Checks that a refused document is explained at the right place and with a useful hint. Each
// table row is loaded with its tag, and the Yaml_Error this raises supplies the offset and message
// that explainRefusal takes along with the text. The resulting offset is turned into a line and
// column by Yaml_LineIndex and compared with the row, and the hint is searched for the expected
// piece. Two further tests cover the separate cause that a refusal can carry and offsets that lie
// outside the text.
struct Case {
  const char* tag;   // the tag the document is loaded with
  const char* text;  // a document the reader refuses
  const char* at;    // "LINE:COL" the explanation points at
  const char* hint;  // a piece of the hint
};

TEST(ExplainRefusal, PointsAtTheWrongLineAndNamesTheFix) {
  const Case cases[] = {
      // Lines that begin with neither '-' nor a name.
      {"", "a: 1\n'b': 2\n", "2:1", "quoted key"},
      {"", "a: 1\n\"a b\": 2\n", "2:1", "quoted key"},
      {"", "$ref: x\n", "1:1", "cannot begin with '$'"},
      {"", "a: 1\n...\n", "2:1", "'...' ends a YAML document"},
      {"", "a: 1\n.b: 2\n", "2:1", "cannot begin with '.'"},
      {"", "a: 1\n<<: *base\n", "2:1", "merge key"},
      {"", "? a\n: b\n", "1:1", "complex key"},
      {"", "%YAML 1.2\n---\na: 1\n", "1:1", "directive"},
      {"", "  a: 1\n", "1:3", "first line is indented"},
      // A name not followed by ':'.
      {"", "a.b: 1\n", "1:2", "'.' cannot stand in a key"},
      {"", "first name: x\n", "1:6", "a blank cannot stand in a key"},
      {"", "a\t: 1\n", "1:2", "a tab between a key and its colon"},
      {"", "a: 1\njust text\n", "2:1", "no ':' after its name"},
      // '|' and what follows it.
      {"", "a: | x |\n", "1:4", "quote the value"},
      {"", "a: |-\n  x\n", "1:4", "YAML's '|-'"},
      {"", "a: |+\n  x\n", "1:4", "YAML's '|+'"},
      {"", "a: |2\n  x\n", "1:4", "YAML's '|2'"},
      {"", "a: | # c\n  x\n", "1:4", "comment after '|'"},
      {"", "a:\n  b: |\n  x\n", "3:3", "deeper than its key"},
      {"", "a: |\n\n  x\n", "2:1", "cannot begin with an empty line"},
      {"", "a: |", "1:4", "no lines"},
      {"", "a: |\n  one\n\n  two\n", "4:3", "an empty line ends a '|' block"},
      {"", "a: |\n    one\n  two\n", "3:3", "less indented than the first line"},
      {"", "doc: |\n  run:\n\n    $ {command}\n", "4:5", "an empty line ends a '|' block"},
      // Lines deeper than any block open there.
      {"", "a: one\n  two\n", "2:3", "values are one line each"},
      {"", "a: >\n  folded\n", "2:3", "folded block"},
      {"", "a: >-\n  folded\n", "2:3", "folded block"},
      {"", "a: &x\n  b: 1\n", "2:3", "anchor"},
      {"", "a: !Ref\n  b: 1\n", "2:3", "tag"},
      {"", "a: [1,\n  2]\n", "2:3", "flow collection over several lines"},
      {"", "a: 'one\n  two'\n", "2:3", "quoted value over several lines"},
      {"", "- name: x\n    size: 3\n", "2:5", "deeper than the entry above"},
      {"", "a:\n    b: 1\n  c: 2\n  d: 3\n", "4:3", "between two levels"},
      {"", "a:\n  b: 1\n\tc: 2\n", "3:2", "tab"},
      // '- ' items out of line with their siblings.
      {"", "a:\n  - x\n   - y\n", "3:4", "one column deeper than the item above"},
      {"", "a:\n  - x\n    - y\n", "3:5", "2 columns deeper than the item above"},
      {"", "- x\n  - y\n", "2:3", "2 columns deeper than the item above"},
      {"", "a:\n  - x\n  - y\n - z\n  - w\n", "4:2", "one column less indented"},
      {"", "- a:\n    - x\n   - y\n    - z\n", "3:4", "less indented than the items before"},
      // A tab after the dash or colon makes the rest of the line text.
      {"", "a:\n  -\t@print:\n      msg: x\n", "3:7", "a tab after the '-' above"},
      {"", "a:\t@print:\n  msg: x\n", "2:3", "a tab after the ':' above"},
      // A last line without its line break.
      {"", "a: 1\nb", "2:1", "no ':' after its name"},
      // The header.
      {"", "--- !\na: 1\n", "1:6", "tag's name"},
      {"", "| x\n", "1:1", "quote the value"},
      {"KESP", "--- !VOLP\na: 1\n", "1:6", "'--- !KESP' for a transform"},
      {"KESP", "a: 1\n", "1:1", "begin the file with '--- !KESP'"},
      {"KESP", "# a transform\n--- !KESP\na: 1\n", "2:1", "the file's first line"},
      {"VOLP", "---\nmain: x\n", "1:1", "has no tag"},
      {"VOLP", "--- !\nmain: x\n", "1:6", "(--- !VOLP)"},
      {"KESP", "--- !\n", "1:6", "(--- !KESP)"},
      {"VOLP", "--- !!VOLP\nmain: x\n", "1:5", "write one '!' and the name (--- !VOLP)"},
      {"", "--- !!str\na: 1\n", "1:5", "tag handle"},
      // Text after the header on its line is read as the body's first line.
      {"", "---\ta: 1\n", "1:4", "a tab after the header's '---' or tag"},
      {"", "--- !A\tb: 1\n", "1:7", "a tab after the header's '---' or tag"},
      {"VOLP", "--- !VOLP x\nmain: x\n", "1:11", "text after the header's tag"},
      {"", "--- notes\n", "1:5", "text after the header's '---'"},
      {"", "\xEF\xBB\xBF--- !A b\n", "1:11", "text after the header's tag"},
      {"", "--- a: 1\n  b\n", "2:3", "values are one line each"},
      {"", "--- 'a': 1\n", "1:5", "quoted key"},
      {"", "--- first name: x\n", "1:10", "a blank cannot stand in a key"},
  };
  for (const Case& c : cases) {
    // CR LF line breaks read as LF do, and are explained at the same place.
    for (const bool crlf : {false, true}) {
      const std::string text = crlf ? withCrLf(c.text) : std::string(c.text);
      SCOPED_TRACE(text);
      try {
        loadYaml(c.tag, text);
        ADD_FAILURE() << "read without a word";
      } catch (const Yaml_Error& e) {
        const Refusal r = explainRefusal(text, e.offset(), e.getMessage(), c.tag);
        const Yaml_Position p = Yaml_LineIndex(text).position(r.offset);
        EXPECT_EQ(std::to_string(p.line) + ":" + std::to_string(p.column), c.at) << r.hint;
        EXPECT_NE(r.hint.find(c.hint), std::string::npos) << r.hint;
      }
    }
  }
}

TEST(ExplainRefusal, NotesWhereReadingStoppedAfterAnItemOutOfLine) {
  // The item at line 3 is the slip; kesp stops only at the item after it.
  const std::string_view text = "a:\n  - x\n - y\n  - z\n";
  try {
    loadYaml("", text);
    ADD_FAILURE() << "read without a word";
  } catch (const Yaml_Error& e) {
    const Refusal r = explainRefusal(text, e.offset(), e.getMessage());
    EXPECT_EQ(Yaml_LineIndex(text).position(r.offset).line, 3u);
    ASSERT_NE(r.cause, Refusal::kNoCause);
    EXPECT_EQ(Yaml_LineIndex(text).position(r.cause).line, 4u);
  }
}

TEST(ExplainRefusal, NotesTheEmptyLineThatEndedABlock) {
  const std::string_view text = "a: |\n  one\n\n  two\n";
  try {
    loadYaml("", text);
    ADD_FAILURE() << "read without a word";
  } catch (const Yaml_Error& e) {
    const Refusal r = explainRefusal(text, e.offset(), e.getMessage());
    // Fatal, unlike the checks after it, because kNoCause is no place in the text and looking up
    // its line would mean nothing.
    ASSERT_NE(r.cause, Refusal::kNoCause);
    EXPECT_EQ(Yaml_LineIndex(text).position(r.cause).line, 3u);
    EXPECT_FALSE(r.causeNote.empty());
  }
}

TEST(ExplainRefusal, StaysInsideTheText) {
  // Offsets from elsewhere (past the end, no place at all) are not trusted.
  const std::string_view text = "a: |";
  // The text is 4 bytes long, so 4 is exactly its end, 99 lies past it, and kNoOffset stands for
  // an error without a place.
  for (const std::size_t stopped : {std::size_t{4}, std::size_t{99}, Yaml_Error::kNoOffset}) {
    // The end itself is allowed, hence "at most" the size and not "less than".
    EXPECT_LE(explainRefusal(text, stopped, "YAML Error").offset, text.size());
  }
  // In an empty text the start is also the end, so 0 is the only offset left.
  EXPECT_EQ(explainRefusal("", 0, "YAML Error").offset, 0u);
}

}  // namespace
}  // namespace kesp::check
