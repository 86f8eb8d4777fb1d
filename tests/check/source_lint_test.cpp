// SPDX-License-Identifier: MIT
#include "check/source_lint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>

#include "check/byte_set.h"
#include "check/classes.h"
#include "yaml/error.h"
#include "yaml/load.h"
#include "yaml/position.h"

namespace kesp::check {
namespace {

// Findings as "LINE:COL message" lines, the way they read in a report.
std::string placed(std::string_view text, const Findings& findings) {
  const Yaml_LineIndex lines(text);
  std::string out;
  for (const Finding& f : findings) {
    const Yaml_Position p = lines.position(f.offset);
    out += std::to_string(p.line) + ":" + std::to_string(p.column) + " " + f.message + "\n";
  }
  return out;
}

struct Case {
  const char* text;
  const char* at;       // "LINE:COL" of the only warning, "" when none is due
  const char* message;  // a piece of its message
};

TEST(SourceLint, WarnsWhereKespAndYamlReadApart) {
  const Case cases[] = {
      // Slips kesp reads without a word.
      {"a: b\nnote: ok # checked\n", "2:10", "comment after a value"},
      {"a: #not set\n", "1:4", "comment after a key"},
      {"message: timeout: no answer\n", "1:10", "nested hash under 'timeout'"},
      {"- name: x\n  msg: error: bad\n", "2:8", "nested hash under 'error'"},
      {"a: x\ty\n", "1:5", "a tab in a value"},
      {"a:\tx\n", "1:3", "a tab in a value"},
      {"a: 'x' y\n", "1:8", "text after the closing quote"},
      {"a: 'x'  \n", "1:7", "blanks after the closing quote"},
      {"a: \"x\" # note\n", "1:8", "comment after a value"},
      // Standard YAML constructs kesp reads another way.
      {"a: [1, 2]\n", "1:4", "flow sequence"},
      {"- {x: 1}\n", "1:3", "flow mapping"},
      {"jobs:\n  run:\n  - a\n  - b\n", "3:3", "list of 'run'"},
      {"a:\n# the list\n- x\n", "3:1", "list of 'a'"},
      {"image: redis:7\n", "1:8", "'redis:7' as a nested hash under 'redis'"},
      {"- 9090:9090\n", "1:3", "nested hash under '9090'"},
      {"url: https://example.org/x\n", "1:6", "under 'https'"},
      {"at: 12:30\n", "1:5", "under '12'"},
      {"if: x == 'push'\n", "1:10", "removes quote characters"},
      {"a: it's\n", "1:6", "removes quote characters"},
      {"a: x\\y\n", "1:5", "backslash"},
      {"a: 'it''s'\n", "1:7", "''"},
      {"a: \"caf\\u00e9\"\n", "1:8", "'\\u'"},
      {"a: \"x\\0\"\n", "1:6", "'\\0'"},
      {"a: 'open\n", "1:4", "not closed"},
      {"a: b  \n", "1:5", "trailing blanks"},
      {"a: b\t\n", "1:5", "trailing blanks"},
      {"base: &b x\n", "1:7", "anchor"},
      {"copy: *b\n", "1:7", "alias"},
      {"data: !!binary AAA\n", "1:7", "tag"},
      {"a: >\n", "1:4", "folded"},
      {"a: x y: z\n", "1:7", "': ' inside a value"},
      {"- - x\n", "1:3", "nested list"},
      {"# header\n---\na: 1\n", "2:1", "'---'"},
      {"a: 1\n---\nb: 2\n", "2:1", "'---'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Findings findings = lintSource(c.text, loadYaml("", c.text));
    ASSERT_EQ(findings.size(), 1u) << placed(c.text, findings);
    const std::string got = placed(c.text, findings);
    EXPECT_EQ(got.substr(0, got.find(' ')), c.at) << got;
    EXPECT_NE(got.find(c.message), std::string::npos) << got;
  }
}

// Where each finding stands, "LINE:COL" apart by blanks, with "|" after
// a '|' block's.
std::string places(std::string_view text, const Findings& findings) {
  const Yaml_LineIndex lines(text);
  std::string out;
  for (const Finding& f : findings) {
    const Yaml_Position p = lines.position(f.offset);
    if (!out.empty()) out += ' ';
    out += std::to_string(p.line) + ":" + std::to_string(p.column);
    if (f.message.find("'|' block") != std::string::npos) out += '|';
  }
  return out;
}

TEST(SourceLint, BlocksAreWarnedAboutInFilesWrittenAsStandardYaml) {
  const struct {
    const char* text;
    const char* places;
  } cases[] = {
      // Written for kesp: the block is meant as it stands.
      {"text: |\n  one\n  two\nb: c\n", ""},
      {"- |\n    x\n", ""},
      {"a:\n  b: |\n      x\n  c: |\n    y\n", ""},
      // Slips anyone makes, and what only kesp reads, tell nothing of YAML.
      {"text: |\n  one\nb: c  \nd: x\ty\ne: f: g\nh: at 12: noon\ni: 'x' y\n",
       "3:5 4:5 5:4 6:9 7:8"},
      // Standard YAML before the block, after it, or in another hash.
      {"on: [push]\nrun: |\n  make\n", "1:5 2:6|"},
      {"run: |\n  make\nbase: &b x\n", "1:6| 3:7"},
      {"jobs:\n  test:\n    run: |\n      make\nimage: redis:7\n", "3:10| 5:8"},
      {"steps:\n- a\nrun: |\n  make\n", "2:1 3:6|"},
      {"if: x == 'push'\nrun: |\n  make\n", "1:10 2:6|"},
      {"a: b # note\nrun: |\n  make\n", "1:6 2:6|"},
      {"a: 'it''s'\nrun: |\n  make\nb: |\n  x\n", "1:7 2:6| 4:4|"},
      {"a: 1\n---\n- |\n    x\n", "2:1 3:3|"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Findings findings = lintSource(c.text, loadYaml("", c.text));
    EXPECT_EQ(places(c.text, findings), c.places) << placed(c.text, findings);
    // Given to a sink as they are found, the blocks' once the walk is done:
    // the same warnings, and none that the sink turns down.
    struct Collect final : FindingSink {
      Findings got;
      bool wants(std::size_t, std::string_view warningClass) override {
        return warningClass != classes::kComment;
      }
      void take(Finding f) override { got.push_back(std::move(f)); }
    } sink;
    lintSource(c.text, loadYaml("", c.text), sink);
    Findings wanted = findings;
    std::erase_if(wanted, [](const Finding& f) { return f.warningClass == classes::kComment; });
    const auto byOffset = [](const Finding& a, const Finding& b) { return a.offset < b.offset; };
    std::stable_sort(wanted.begin(), wanted.end(), byOffset);
    std::stable_sort(sink.got.begin(), sink.got.end(), byOffset);
    EXPECT_EQ(placed(c.text, sink.got), placed(c.text, wanted));
  }
}

TEST(SourceLint, SaysNothingWhereBothReadAlike) {
  const char* const texts[] = {
      "",
      "a: b\n",
      "--- !DATA\n# comment\na: b c d\n",
      "- x\n- y\n",
      "key: 'quoted: text # kept'\n",
      "key: \"tab\\tand\\n, \\x41 \\\\ \\\" \\/\"\n",
      "key: 'back\\slash and \"double\"'\n",
      "url: \"https://x\"\n",
      "- name: x\n  size: 3\n- name: y\n",
      "a:\n  - x\n  - y\nb:\n",
      "a:\n  b:\n    c: d\n",
      "flag: --verbose\n- --quiet\n",
      "mail: a@b.c\nsum: 1+2*3\nratio: 3/4\n",
      "path: /a#b\n",
      "a: b\r\nc: d\r\n",
      "# only a comment\n",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(placed(text, lintSource(text, loadYaml("", text))), "");
  }
}

TEST(SourceLint, OneWordPerLineAndPerValue) {
  // A chain of nested hashes on one line, and a value with several faults.
  const std::string text = "a: b: c: d\nx: it's # y  \n";
  EXPECT_EQ(placed(text, lintSource(text, loadYaml("", text))),
            "1:4 kesp reads this value as a nested hash under 'b', not as text; quote the value "
            "if it is text\n"
            "2:6 kesp removes quote characters inside a value (YAML keeps them here); quote the "
            "whole value with the other kind of quote\n");
  // Chains that go on on the lines below, a list item's, and a chain on the
  // line of a key that came before: each line once.
  const struct {
    const char* text;
    const char* places;
  } chains[] = {
      {"x: y: z: 1\n      w: v: 2\n   u: t: 3\nq: p: 4\n", "1:4 2:10 3:7 4:4"},
      {"- a: b: c:d\n  e: f: g\n", "1:6 2:6"},
      {"k:\n  - a: b: 1\n    c: 2\n  - d: e: f: 3\n", "2:8 4:8"},
  };
  for (const auto& c : chains) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(places(c.text, lintSource(c.text, loadYaml("", c.text))), c.places);
  }
}

// Random documents of lines that mix the bytes the rules look at with
// plain text, short values and values longer than one step of the quick
// test: the findings with the quick pass and without it are the same.
TEST(SourceLint, QuickPassFindsWhatEveryRuleFinds) {
  const std::string_view words[] = {"a", "Bc", "x9", "name", "some longer text that spans steps",
                                    " ", "é",  "@",  "|"};
  const std::string_view odd[] = {"  ", "\t", "#", "'", "\"", "\\", ":", ": ", "-",
                                  "- ", "--", "[", "{", "&",  "*",  "!", ">"};
  const std::string_view starts[] = {"", "  ", "    ", "- ", "  - ", "- - ", "---", "\t", "|"};
  std::mt19937 random(7);
  const auto pick = [&random](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  int loaded = 0, warned = 0;
  for (int round = 0; round < 10000; ++round) {
    std::string text;
    const std::size_t lines = 1 + pick(6);
    for (std::size_t line = 0; line < lines; ++line) {
      if (pick(8) == 0) {
        // A '|' block, whose text begins after a line break.
        text += std::string("block: |\n") + (pick(2) ? "  one\n" : "    one two\n  three\n");
        continue;
      }
      text += starts[pick(std::size(starts))];
      if (pick(3) != 0) {
        text += std::string("key") + char('a' + pick(3)) + ":" + (pick(4) ? " " : "");
      }
      for (std::size_t n = pick(5); n > 0; --n) {
        text += pick(4) ? words[pick(std::size(words))] : odd[pick(std::size(odd))];
      }
      // A last line without its line break ends the text inside a value.
      if (line + 1 < lines || pick(4) != 0) text += pick(5) ? "\n" : "\r\n";
    }
    const Yaml_Element* root = nullptr;
    try {
      root = loadYaml("", text);
    } catch (const Yaml_Error&) {
      continue;
    }
    ++loaded;
    SCOPED_TRACE(text);
    const std::string quick = placed(text, lintSource(text, root));
    const std::string plain = placed(text, lintSource(text, root, {.quickPass = false}));
    EXPECT_EQ(quick, plain);
    if (!plain.empty()) ++warned;
  }
  // Enough of both kinds for the comparison to mean something.
  EXPECT_GT(loaded, 1000);
  EXPECT_GT(warned, 500);
  EXPECT_GT(loaded - warned, 300);
}

TEST(ByteSet, FindsItsBytesInAPieceAndNoneAfterIt) {
  using Set = ByteSet<'#', ':', '\t'>;
  // Every piece of a text with one byte of the set or none, at every place
  // up to the text's end: the answer is whether the piece holds the byte.
  std::string text(40, 'x');
  for (const char c : {'#', ':', '\t', 'y'}) {
    for (std::size_t at = 0; at < text.size(); ++at) {
      text.assign(40, 'x');
      text[at] = c;
      for (std::size_t from = 0; from < text.size(); ++from) {
        for (std::size_t to = from; to <= text.size(); ++to) {
          const std::string_view piece(text.data() + from, to - from);
          const bool holds = c != 'y' && from <= at && at < to;
          ASSERT_EQ(Set::foundIn(piece, text.data() + text.size()), holds)
              << c << " at " << at << " in [" << from << ", " << to << ")";
        }
      }
    }
  }
}

struct RepeatCase {
  const char* text;
  const char* path;  // keys from the root to the hash that repeats a key
  const char* at;
  const char* message;
};

TEST(ExplainRepeatedKey, PointsAtTheSecondOccurrence) {
  const RepeatCase cases[] = {
      {"a: 1\nb: 2\na: 3\n", "", "3:1", "the second 'a'"},
      // The first key to come again, not the first key that does.
      {"a: 1\nb: 2\nc: 3\nb: 4\na: 5\n", "", "4:1", "the second 'b'"},
      {"steps:\n  - x\nrun:\n- one\n- two\n", "", "5:1", "indentation of 'run'"},
      {"top:\n  a: 1\n  - p\n  - q\n", "top", "4:3", "a second '- ' item"},
  };
  for (const RepeatCase& c : cases) {
    SCOPED_TRACE(c.text);
    const Yaml_Element* root = loadYaml("", c.text);
    const Yaml_Element* hash = *c.path ? root->get(c.path) : root;
    const std::optional<Finding> f = explainRepeatedKey(c.text, root, hash);
    ASSERT_TRUE(f.has_value());
    const std::string got = placed(c.text, {*f});
    EXPECT_EQ(got.substr(0, got.find(' ')), c.at) << got;
    EXPECT_NE(got.find(c.message), std::string::npos) << got;
  }
  const std::string clean = "a: 1\nb: 2\n";
  EXPECT_FALSE(explainRepeatedKey(clean, loadYaml("", clean), loadYaml("", clean)).has_value());
  // A wide hash, repeating near its end a key from its beginning, and one
  // that repeats none.
  std::string wide;
  for (int i = 0; i < 5000; ++i) wide += "key" + std::to_string(i) + ": x\n";
  const Yaml_Element* distinct = loadYaml("", wide);
  EXPECT_FALSE(explainRepeatedKey(wide, distinct, distinct).has_value());
  wide += "key17: y\nlast: z\n";
  const Yaml_Element* repeating = loadYaml("", wide);
  const std::optional<Finding> f = explainRepeatedKey(wide, repeating, repeating);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(placed(wide, {*f}), "5001:1 the second 'key17' of this hash; write each key once\n");
}

}  // namespace
}  // namespace kesp::check
