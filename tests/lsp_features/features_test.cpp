// SPDX-License-Identifier: MIT
#include "lsp/features.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/reference.h"
#include "runner/builtins.h"
#include "test_util.h"
#include "transform/messages.h"

namespace kesp::lsp {
namespace {

// Three bytes long; marked() skips that number when it takes the mark out, so the two must change
// together.
constexpr std::string_view kCursor = "<|>";

// A text with the cursor marked by <|>, and the protocol position of the
// mark (lines end at LF; characters in UTF-16 units).
struct Marked {
  std::string text;
  // Zero-based line and character, valid in `text` as it is after the mark has been removed.
  TextPosition at;
};
Marked marked(std::string_view withMark) {
  const std::size_t mark = withMark.find(kCursor);
  EXPECT_NE(mark, std::string_view::npos) << withMark;
  Marked m;
  m.text = std::string(withMark.substr(0, mark)) + std::string(withMark.substr(mark + 3));
  // Taking the mark out moves only what follows it, so a position counted in this part also holds
  // in the final text.
  const std::string_view before = withMark.substr(0, mark);
  // Only LF is counted, so a marked text is written with LF. Tests that want CR LF convert m.text
  // afterwards: the added CR stands at the end of a line, and the position stays right.
  m.at.line = std::size_t(std::count(before.begin(), before.end(), '\n'));
  // On the first line there is no LF before the mark and the line starts at byte 0.
  const std::size_t lineStart =
      before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
  for (std::size_t i = lineStart; i < before.size(); ++i) {
    const auto c = static_cast<unsigned char>(before[i]);
    if ((c & 0xC0) == 0x80) continue;  // continuation bytes add no unit
    // A lead byte from 0xF0 up begins a four-byte sequence, a character outside the BMP, which
    // UTF-16 writes as two units. `é😀` adds 1 and 2, so a cursor behind it is at character 3.
    m.at.character += c >= 0xF0 ? 2 : 1;
  }
  return m;
}

std::vector<std::string> labels(const std::vector<Completion>& completions) {
  std::vector<std::string> out;
  for (const Completion& c : completions) out.push_back(c.label);
  return out;
}

// The pointer leads into the vector passed in, so the caller must keep that vector alive and
// unchanged; null means the label was not offered.
const Completion* find(const std::vector<Completion>& completions, std::string_view label) {
  for (const Completion& c : completions) {
    if (c.label == label) return &c;
  }
  return nullptr;
}

// Used for failure messages, to show what was offered.
std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& s : items) out += s + " ";
  return out;
}

constexpr std::string_view kServers =
    "name: demo\n"
    "version: 1.2\n"
    "servers:\n"
    "  - host: alpha\n"
    "    port: 80\n"
    "  - host: beta\n"
    "    tls:\n"
    "      cert: a.pem\n";

// `greet` reads the variable `who` and is called with it, so both a call's arguments and a
// method's signature can be derived from it.
constexpr std::string_view kGreet =
    "--- !VOLP\n"
    "main:\n"
    "  - @greet:\n"
    "      who: Ada\n"
    "greet:\n"
    "  - @print:\n"
    "      msg: @who\n";

// Checks membership both ways and leaves order and further offers open, except where nothing may
// be offered at all.
TEST(Complete, OffersWhatMayStandWhereTheCursorIs) {
  struct Case {
    const char* shows;
    DocumentKind kind;
    std::string_view text;
    // The text of the other document of the pair: the source for a transform, the transform for a
    // source, empty when there is none.
    std::string_view pair;
    // These labels must be among the answers; an empty list is stricter and means that there may
    // be no answer at all.
    std::vector<std::string> offered;
    // Names that belong to a neighbouring context, to catch an answer drawn from the wrong one.
    std::vector<std::string> notOffered;
  };
  // The records case and the default-hash case differ in depth. Below `servers` the hash transform
  // sees `host`, `port` and `tls` but not `cert`, which is one level further down; kes-any-hash
  // takes the keys of the hashes at every level, `cert` included.
  const Case cases[] = {
      {"the root of a transform: the keys of a transform hash",
       DocumentKind::Transform,
       "--- !KESP\n<|>\n",
       kServers,
       {"kes-head", "kes-foot", "kes-hash", "kes-list", "kes-scalar", "kes-any-hash",
        "kes-any-list"},
       {"kes-item", "name", "@print", "@kes-key"}},
      {"a hash transform: kes-item and the source's top-level keys",
       DocumentKind::Transform,
       "--- !KESP\nkes-hash:\n  <|>\n",
       kServers,
       {"kes-head", "kes-foot", "kes-item", "name", "version", "servers"},
       {"kes-hash", "host", "@print"}},
      {"a key half typed, the text above still loading or not",
       DocumentKind::Transform,
       "--- !KESP\nkes-hash:\n  nam<|>\n",
       kServers,
       {"name", "kes-item"},
       {"host"}},
      {"the hash transform of a list's items: the keys of the records",
       DocumentKind::Transform,
       "--- !KESP\nkes-hash:\n  servers:\n    kes-list:\n      kes-item:\n        kes-hash:\n"
       "          <|>\n",
       kServers,
       {"host", "port", "tls", "kes-item"},
       {"name", "cert"}},
      {"a default hash transform: the keys of every hash at or below",
       DocumentKind::Transform,
       "--- !KESP\nkes-any-hash:\n  <|>\n",
       kServers,
       {"name", "host", "port", "cert"},
       {"kes-list"}},
      {"a list transform: its three keys and no source key",
       DocumentKind::Transform,
       "--- !KESP\nkes-hash:\n  servers:\n    kes-list:\n      <|>\n",
       kServers,
       {"kes-head", "kes-foot", "kes-item"},
       {"host", "name", "kes-hash"}},
      {"a piece of a list template: the directives, built-ins and methods",
       DocumentKind::Transform,
       "--- !KESP\nkes-hash:\n  name:\n    - 'Package '\n    - @<|>\nbanner:\n  @print:\n"
       "    msg: @title\n",
       kServers,
       {"@kes-value", "@kes-key", "@kes-float", "@print", "@if", "@banner"},
       {"kes-head", "name", "@kes-head"}},
      {"a template written on the key's line",
       DocumentKind::Transform,
       "--- !KESP\nkes-head: @kes-in<|>\n",
       "",
       {"@kes-indent", "@add"},
       {"kes-foot"}},
      {"a program's body: the methods and built-ins, no directive",
       DocumentKind::Program,
       "--- !VOLP\nmain:\n  - @<|>\nhelper:\n  @print:\n",
       "",
       {"@main", "@helper", "@print", "@nequal"},
       {"@kes-key", "kes-head"}},
      {"the arguments of a built-in",
       DocumentKind::Program,
       "--- !VOLP\nmain:\n  @if:\n    <|>\n",
       "",
       {"cond", "then"},
       {"msg", "@print"}},
      {"an argument passed already is not offered again",
       DocumentKind::Program,
       "--- !VOLP\nmain:\n  @if:\n    cond: 1\n    <|>\n",
       "",
       {"then"},
       {"cond"}},
      {"the arguments of a method: the variables its body reads",
       DocumentKind::Program,
       "--- !VOLP\nmain:\n  - @greet:\n      <|>\ngreet:\n  - @print:\n      msg: @who\n"
       "  - @print:\n      msg: @kes-value\n",
       "",
       {"who"},
       {"kes-value", "msg"}},
      {"the top level of a program: nothing to offer",
       DocumentKind::Program,
       "--- !VOLP\n<|>\n",
       "",
       {},
       {"kes-head", "@print"}},
      {"right after a colon: nothing, it would run into the key",
       DocumentKind::Transform,
       "--- !KESP\nkes-hash:<|>\n",
       kServers,
       {},
       {"kes-item"}},
      {"right after a dash: nothing",
       DocumentKind::Transform,
       "--- !KESP\nkes-head:\n  -<|>\n",
       kServers,
       {},
       {"@kes-key"}},
      {"after the colon and a blank: the value's keys, nested on the line",
       DocumentKind::Transform,
       "--- !KESP\nkes-hash: <|>\n",
       kServers,
       {"kes-item", "name"},
       {}},
      {"inside a quoted text: nothing",
       DocumentKind::Transform,
       "--- !KESP\nkes-hash:\n  name:\n    - 'Pack<|>age '\n",
       kServers,
       {},
       {"@kes-key"}},
      {"in a phrase: nothing",
       DocumentKind::Transform,
       "--- !KESP\nkes-head: Release no<|>\n",
       kServers,
       {},
       {"@print"}},
      {"a source document: nothing to offer",
       DocumentKind::Source,
       "name: x\n<|>\n",
       "",
       {},
       {"kes-head", "@print", "name"}},
  };
  for (const Case& c : cases) {
    for (const bool crlf : {false, true}) {
      // Marked anew on each pass, because the CR LF pass overwrites m.text. m.at is kept as it is,
      // so both passes ask for the same position.
      Marked m = marked(c.text);
      if (crlf) m.text = withCrLf(m.text);
      const std::string pair = crlf ? withCrLf(c.pair) : std::string(c.pair);
      // The documents only view m.text and `pair`, so both must be named values that outlive the
      // call.
      const auto got = labels(complete({c.kind, m.text, pair}, m.at));
      for (const std::string& label : c.offered) {
        EXPECT_NE(std::find(got.begin(), got.end(), label), got.end())
            << c.shows << (crlf ? " (CR LF)" : "") << ": no " << label << " in " << joined(got);
      }
      for (const std::string& label : c.notOffered) {
        EXPECT_EQ(std::find(got.begin(), got.end(), label), got.end())
            << c.shows << (crlf ? " (CR LF)" : "") << ": " << label << " in " << joined(got);
      }
      // With nothing listed, the two loops above say little or nothing about other labels, so
      // emptiness is checked by itself.
      if (c.offered.empty()) {
        EXPECT_TRUE(got.empty()) << c.shows << ": " << joined(got);
      }
    }
  }
}

// Checks what an accepted completion does to the text: what is inserted, and which stretch it
// replaces.
TEST(Complete, InsertsTheColonAndReplacesTheWordTyped) {
  const Marked m = marked("--- !KESP\nkes-hash:\n  kes-h<|>\n  name:\n    - @kes-v\n");
  const auto got = complete({DocumentKind::Transform, m.text, kServers}, m.at);
  const Completion* head = find(got, "kes-head");
  ASSERT_NE(head, nullptr);
  // The trailing blank leaves the cursor where a value on the same line can start; right behind a
  // colon nothing would be offered.
  EXPECT_EQ(head->insertText, "kes-head: ");
  EXPECT_EQ(head->kind, Completion::Kind::Keyword);
  // Covers `kes-h` from 2 to 7, so accepting the completion replaces what was typed instead of
  // adding to it.
  EXPECT_EQ(head->range, (TextRange{{2, 2}, {2, 7}}));
  // The same text a hover shows, taken from the one table of docs.
  EXPECT_EQ(head->documentation, findNameDoc(NameKind::ReservedKey, "kes-head")->markdown);
  const Completion* item = find(got, "kes-item");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->insertText, "kes-item:");  // its value goes on the lines below
  const Completion* source = find(got, "servers");
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->insertText, "servers:");
  // Field marks a key that comes from the source, where kes-head above is a Keyword of the
  // language.
  EXPECT_EQ(source->kind, Completion::Kind::Field);

  // A directive typed as a piece comes with its colon: `- @kes-value` alone
  // would be the text.
  const Marked piece = marked("--- !KESP\nkes-hash:\n  name:\n    - @kes-v<|>\n");
  const auto pieces = complete({DocumentKind::Transform, piece.text, kServers}, piece.at);
  const Completion* value = find(pieces, "@kes-value");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->insertText, "@kes-value:");
  // The at sign at 6 belongs to the word: the range starts there, and the label and the inserted
  // text have it too. A range starting at 7 would leave two of them.
  EXPECT_EQ(value->range, (TextRange{{3, 6}, {3, 12}}));

  // A word typed before other text on the line replaces up to a blank only.
  const Marked before = marked("--- !KESP\nkes-hash:\n  name:\n    - @kes-v<|>al later\n");
  const auto words = complete({DocumentKind::Transform, before.text, kServers}, before.at);
  ASSERT_NE(find(words, "@kes-value"), nullptr);
  // `@kes-val` is replaced from 6 to 14, including the `al` behind the cursor; ` later` stays.
  EXPECT_EQ(find(words, "@kes-value")->range, (TextRange{{3, 6}, {3, 14}}));

  // Renaming a key that has its colon: the name only, over the whole name.
  const Marked rename = marked("--- !KESP\nkes-he<|>ad: x\n");
  const auto renamed = complete({DocumentKind::Transform, rename.text, ""}, rename.at);
  const Completion* foot = find(renamed, "kes-foot");
  ASSERT_NE(foot, nullptr);
  // The colon behind the name stays in the document, so inserting one more would give
  // `kes-foot::`.
  EXPECT_EQ(foot->insertText, "kes-foot");
  EXPECT_EQ(foot->range, (TextRange{{1, 0}, {1, 8}}));
}

// The detail line is the call's signature. For a method it comes from the variables its body
// reads, in the order they appear: `banner` reads `title` and then `by`.
TEST(Complete, CallsShowTheirArguments) {
  const Marked m = marked(
      "--- !KESP\nkes-foot:\n  @<|>\nbanner:\n  - @print:\n      msg: @title\n"
      "  - @print:\n      msg: @by\n");
  const auto got = complete({DocumentKind::Transform, m.text, ""}, m.at);
  // One row for each sort of call that can be offered here; kes-skip shows that a call without
  // arguments keeps its empty brackets.
  const struct {
    const char* label;
    const char* detail;
    Completion::Kind kind;
  } expected[] = {
      {"@banner", "method banner(title, by)", Completion::Kind::Method},
      {"@print", "built-in print(msg)", Completion::Kind::Function},
      {"@if", "built-in if(cond, then)", Completion::Kind::Function},
      {"@kes-warning", "directive kes-warning(msg)", Completion::Kind::Function},
      {"@kes-skip", "directive kes-skip()", Completion::Kind::Function},
  };
  for (const auto& e : expected) {
    const Completion* c = find(got, e.label);
    // Stops the test when a label is missing, since the pointer is used on the next lines.
    ASSERT_NE(c, nullptr) << e.label;
    EXPECT_EQ(c->detail, e.detail);
    EXPECT_EQ(c->kind, e.kind) << e.label;
    EXPECT_EQ(c->insertText, std::string(e.label) + ":");
  }
}

// A known name shows its documentation, a source key its value, and anything else no hover. The
// range must cover the whole word whatever part of it the cursor is on.
TEST(Hover, ShowsTheDocOfANameOrTheValueOfASourceKey) {
  struct Case {
    const char* shows;
    DocumentKind kind;
    std::string_view text;
    std::string_view pair;
    std::string markdown;  // empty: no hover
    // The whole name including the at sign of a call; not compared when no hover is expected.
    TextRange range;
  };
  // Expected texts are taken from the table itself, so these rows check which entry is chosen. The
  // wording is compared with the cheatsheet in the Reference tests.
  const std::string head(findNameDoc(NameKind::ReservedKey, "kes-head")->markdown);
  const std::string anyHash(findNameDoc(NameKind::ReservedKey, "kes-any-hash")->markdown);
  const std::string value(findNameDoc(NameKind::Directive, "kes-value")->markdown);
  const std::string print(findNameDoc(NameKind::BuiltIn, "print")->markdown);
  // Two rows show the same block literal. In a source that loads, the value comes without its
  // indicator; where the quoted key keeps the source from loading, the text is shown as written,
  // with the `|`. The long list has 14 items, of which 0 to 11 are shown, and `...` stands for the
  // rest.
  const Case cases[] = {
      {"a reserved key",
       DocumentKind::Transform,
       "--- !KESP\nkes-he<|>ad: x\n",
       "",
       head,
       {{1, 0}, {1, 8}}},
      {"a reserved key deep down",
       DocumentKind::Transform,
       "--- !KESP\nkes-hash:\n  servers:\n    <|>kes-any-hash:\n",
       kServers,
       anyHash,
       {{3, 4}, {3, 16}}},
      {"a directive",
       DocumentKind::Transform,
       "--- !KESP\nkes-hash:\n  name:\n    - @kes-val<|>ue:\n",
       kServers,
       value,
       {{3, 6}, {3, 16}}},
      {"a built-in in a program",
       DocumentKind::Program,
       "--- !VOLP\nmain:\n  @pri<|>nt:\n",
       "",
       print,
       {{2, 2}, {2, 8}}},
      {"a per-key entry: the source value",
       DocumentKind::Transform,
       "--- !KESP\nkes-hash:\n  ver<|>sion:\n    - @kes-value:\n",
       kServers,
       "source key `version`, its value:\n\n```yaml\n1.2\n```",
       {{2, 2}, {2, 9}}},
      {"a source key in the source",
       DocumentKind::Source,
       "name: demo\nser<|>vers:\n  - a\n  - b\n",
       "",
       "source key `servers`, its value:\n\n```yaml\n  - a\n  - b\n```",
       {{1, 0}, {1, 7}}},
      {"a block literal, loaded",
       DocumentKind::Source,
       "te<|>xt: |\n  one\n  two: 2\nnext: x\n",
       "",
       "source key `text`, its value:\n\n```yaml\n  one\n  two: 2\n```",
       {{0, 0}, {0, 4}}},
      {"a block literal in a source that does not load (a quoted key)",
       DocumentKind::Source,
       "'q': 1\nte<|>xt: |\n  one\n  two: 2\n",
       "",
       "source key `text`, its value:\n\n```yaml\n|\n  one\n  two: 2\n```",
       {{1, 0}, {1, 4}}},
      {"a long value: its first dozen lines",
       DocumentKind::Source,
       "na<|>mes:\n  - 0\n  - 1\n  - 2\n  - 3\n  - 4\n  - 5\n  - 6\n  - 7\n  - 8\n  - 9\n  - 10\n  "
       "- 11\n  - 12\n  - 13\n",
       "",
       "source key `names`, its value:\n\n```yaml\n  - 0\n  - 1\n  - 2\n  - 3\n  - 4\n  - 5\n"
       "  - 6\n  - 7\n  - 8\n  - 9\n  - 10\n  - 11\n...\n```",
       {{0, 0}, {0, 5}}},
      {"a line of a block literal is no key",
       DocumentKind::Source,
       "text: |\n  one\n  tw<|>o: 2\n",
       "",
       "",
       {}},
      {"a method's own key",
       DocumentKind::Program,
       "--- !VOLP\nmain:\n  @greet:\ngr<|>eet:\n  @print:\n    msg: @who\n",
       "",
       "method `greet(who)`",
       {{3, 0}, {3, 5}}},
      {"a method's own key in a transform",
       DocumentKind::Transform,
       "--- !KESP\nkes-head:\n  @banner:\nban<|>ner:\n  @print:\n    msg: @title\n",
       "",
       "method `banner(title)`",
       {{3, 0}, {3, 6}}},
      {"a directive's name is no directive in a program",
       DocumentKind::Program,
       "--- !VOLP\nmain:\n  @kes-k<|>ey:\n",
       "",
       "",
       {}},
      {"plain text", DocumentKind::Transform, "--- !KESP\nkes-head: he<|>llo\n", "", "", {}},
      {"a source key in a transform's template",
       DocumentKind::Transform,
       "--- !KESP\nkes-head:\n  - na<|>me\n",
       kServers,
       "",
       {}},
  };
  for (const Case& c : cases) {
    // CR LF texts give the same answers, the values shown with LF.
    for (const bool crlf : {false, true}) {
      Marked m = marked(c.text);
      // The expected markdown is not converted, so a CR left in a shown value would fail the
      // comparison.
      if (crlf) m.text = withCrLf(m.text);
      const std::string pair = crlf ? withCrLf(c.pair) : std::string(c.pair);
      const auto got = hover({c.kind, m.text, pair}, m.at);
      const std::string shows = std::string(c.shows) + (crlf ? " (CR LF)" : "");
      // An empty text stands for no hover; the row's range then has no meaning and is skipped.
      if (c.markdown.empty()) {
        EXPECT_FALSE(got) << shows << ": " << (got ? got->markdown : "");
        continue;
      }
      ASSERT_TRUE(got) << shows;
      EXPECT_EQ(got->markdown, c.markdown) << shows;
      EXPECT_EQ(got->range, c.range) << shows;
    }
  }
  // A method: its name and the variables it reads.
  const Marked call = marked(std::string(kGreet).replace(kGreet.find("@greet"), 6, "@gr<|>eet"));
  // The mark was put into a copy of kGreet and taken out again by marked(), so call.text is kGreet
  // itself with the cursor in `@greet`.
  const auto method = hover({DocumentKind::Program, call.text, ""}, call.at);
  ASSERT_TRUE(method);
  // `who` is named because the body prints `@who`, not because the call passes it.
  EXPECT_EQ(method->markdown, "method `greet(who)`");
}

// Inside kes-list the same entry is applied to each record, so one key can stand for several
// values.
TEST(Hover, ShowsEveryValueAPerKeyEntryMatches) {
  const Marked m = marked(
      "--- !KESP\nkes-hash:\n  servers:\n    kes-list:\n      kes-item:\n        kes-hash:\n"
      "          ho<|>st: @kes-value:\n");
  const auto got = hover({DocumentKind::Transform, m.text, kServers}, m.at);
  ASSERT_TRUE(got);
  // Both records have `host`; each value gets its own block, in the order of the source.
  EXPECT_EQ(got->markdown,
            "source key `host`, its values:\n\n```yaml\nalpha\n```\n\n```yaml\nbeta\n```");
  const Marked none = marked("--- !KESP\nkes-hash:\n  na<|>mme: x\n");
  const auto missing = hover({DocumentKind::Transform, none.text, kServers}, none.at);
  ASSERT_TRUE(missing);
  // An entry that matches nothing still gets a hover which says so, and this is how a misspelled
  // key shows up.
  EXPECT_EQ(missing->markdown, "source key `namme`: no source hash here has it");
}

// Leads in both directions: a call to its method, an entry to the source keys it matches, and a
// source key back to the entries that walk it.
TEST(Definition, LeadsFromACallToItsMethodAndFromAnEntryToItsKeys) {
  struct Case {
    const char* shows;
    DocumentKind kind;
    std::string_view text;
    std::string_view pair;
    // Expected in this order. The flag is true for a place in the other document of the pair,
    // false for one in the document that was asked about.
    std::vector<Place> places;
  };
  const Case cases[] = {
      {"a call in a program",
       DocumentKind::Program,
       "--- !VOLP\nmain:\n  - @gr<|>eet:\n      who: Ada\ngreet:\n  @print:\n",
       "",
       {{false, {{4, 0}, {4, 5}}}}},
      {"a call in a transform's template",
       DocumentKind::Transform,
       "--- !KESP\nkes-head:\n  @ban<|>ner:\nbanner:\n  @print:\n    msg: hi\n",
       "",
       {{false, {{3, 0}, {3, 6}}}}},
      {"a method inside the body around the call comes first",
       DocumentKind::Program,
       "--- !VOLP\nmain:\n  @lo<|>cal:\n  local:\n    @print:\nlocal:\n  @print:\n",
       "",
       {{false, {{3, 2}, {3, 7}}}}},
      {"a built-in has no place",
       DocumentKind::Program,
       "--- !VOLP\nmain:\n  @pr<|>int:\n",
       "",
       {}},
      {"a per-key entry: the source key",
       DocumentKind::Transform,
       "--- !KESP\nkes-hash:\n  nam<|>e: x\n",
       kServers,
       {{true, {{0, 0}, {0, 4}}}}},
      {"a per-key entry over records: every record's key",
       DocumentKind::Transform,
       "--- !KESP\nkes-hash:\n  servers:\n    kes-list:\n      kes-item:\n        kes-hash:\n"
       "          <|>host: x\n",
       kServers,
       {{true, {{3, 4}, {3, 8}}}, {true, {{5, 4}, {5, 8}}}}},
      {"kes-item is no per-key entry",
       DocumentKind::Transform,
       "--- !KESP\nkes-hash:\n  kes-it<|>em: x\n",
       kServers,
       {}},
      {"a source key: the per-key entries that walk it",
       DocumentKind::Source,
       "name: demo\nservers:\n  - host: alpha\n  - ho<|>st: beta\n",
       "--- !KESP\nkes-hash:\n  servers:\n    kes-list:\n      kes-item:\n        kes-hash:\n"
       "          host: x\n",
       {{true, {{6, 10}, {6, 14}}}}},
      {"a source key of a hash no entry of that name walks",
       DocumentKind::Source,
       "name: a\nsub:\n  na<|>me: b\n",
       "--- !KESP\nkes-hash:\n  name: x\n  sub:\n    kes-hash:\n      kes-item: y\n",
       {}},
      {"the same name where an entry walks it",
       DocumentKind::Source,
       "na<|>me: a\nsub:\n  name: b\n",
       "--- !KESP\nkes-hash:\n  name: x\n  sub:\n    kes-hash:\n      kes-item: y\n",
       {{true, {{2, 2}, {2, 6}}}}},
      {"a source without its transform", DocumentKind::Source, "na<|>me: a\n", "", {}},
      {"no source to look in",
       DocumentKind::Transform,
       "--- !KESP\nkes-hash:\n  nam<|>e: x\n",
       "",
       {}},
  };
  for (const Case& c : cases) {
    for (const bool crlf : {false, true}) {
      Marked m = marked(c.text);
      if (crlf) m.text = withCrLf(m.text);
      const std::string pair = crlf ? withCrLf(c.pair) : std::string(c.pair);
      const auto got = definition({c.kind, m.text, pair}, m.at);
      const std::string shows = std::string(c.shows) + (crlf ? " (CR LF)" : "");
      EXPECT_EQ(got.size(), c.places.size()) << shows;
      // Goes on with the next case after a difference in count; the loop below indexes both lists
      // and would run past the shorter one.
      if (got.size() != c.places.size()) continue;
      for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].inPair, c.places[i].inPair) << shows;
        EXPECT_EQ(got[i].range, c.places[i].range) << shows;
      }
    }
  }
}

// Keeps the answer bounded for a source with very many records: 150 match and the first 100 are
// given.
TEST(Definition, NamesTheFirstHundredRecordsOfMany) {
  std::string source = "rows:\n";
  for (int i = 0; i < 150; ++i) source += "  - id: " + std::to_string(i) + "\n";
  const Marked m = marked("--- !KESP\nkes-any-hash:\n  i<|>d: x\n");
  const auto got = definition({DocumentKind::Transform, m.text, source}, m.at);
  ASSERT_EQ(got.size(), 100u);
  EXPECT_EQ(got.front().range, (TextRange{{1, 4}, {1, 6}}));
  EXPECT_EQ(got.back().range, (TextRange{{100, 4}, {100, 6}}));
}

// Characters count UTF-16 units: two for a character outside the BMP, one
// for any other, however many bytes UTF-8 takes; lines end at LF, CR LF or
// a lone CR.
TEST(Positions, CountUtf16UnitsAndEveryLineBreak) {
  // One text with three kinds of line break. The expected positions are the same for all, because
  // a break ends a line and takes no character of it.
  for (const char* lineBreak : {"\n", "\r\n", "\r"}) {
    const std::string nl = lineBreak;
    const std::string text = "--- !VOLP" + nl + "main:" + nl + "  - msg: 'é😀'" + nl +
                             "  - @grüße😀:" + nl + "grüße😀:" + nl + "  @print:" + nl;
    // On the call, after "  - @grü" (8 units) and inside the emoji.
    for (const std::size_t character : {8, 11, 12}) {
      const auto got = definition({DocumentKind::Program, text, ""}, {3, character});
      ASSERT_EQ(got.size(), 1u) << character;
      EXPECT_EQ(got[0].range, (TextRange{{4, 0}, {4, 7}})) << character;  // "grüße" 5 + emoji 2
    }
    // Past the name: nothing; past the line's end: clamped to it, nothing.
    EXPECT_TRUE(definition({DocumentKind::Program, text, ""}, {3, 14}).empty());
    EXPECT_TRUE(definition({DocumentKind::Program, text, ""}, {3, 400}).empty());
    EXPECT_TRUE(definition({DocumentKind::Program, text, ""}, {40, 0}).empty());
  }
}

// The section of docs/cheatsheet.md that the hover texts come from: its
// paragraphs, with their line breaks.
std::vector<std::string> cheatsheetParagraphs() {
  // Found from the place of this source file and not from the working directory, so the source
  // tree must be present when the test runs.
  const std::filesystem::path path =
      std::filesystem::path(__FILE__).parent_path() / "../../docs/cheatsheet.md";
  std::ifstream in(path);
  // Does not stop the function: an unreadable file gives an empty text, the heading is not found,
  // and the caller's comparison of counts fails as well.
  EXPECT_TRUE(in) << path;
  std::stringstream whole;
  whole << in.rdbuf();
  const std::string text = whole.str();
  // The line break belongs to the pattern, so a longer heading that starts with the same words
  // does not match.
  const std::string heading = "## Every name in a paragraph\n";
  std::size_t at = text.find(heading);
  EXPECT_NE(at, std::string::npos);
  if (at == std::string::npos) return {};
  at += heading.size();
  // The blank after the two signs keeps a heading of a deeper level, `###`, from ending the
  // section.
  std::size_t end = text.find("\n## ", at);
  if (end == std::string::npos) end = text.size();
  std::vector<std::string> paragraphs;
  std::string current;
  std::istringstream lines(text.substr(at, end - at));
  for (std::string line; std::getline(lines, line);) {
    // An empty line closes a paragraph; further empty lines after it find `current` empty and add
    // nothing.
    if (line.empty()) {
      if (!current.empty()) paragraphs.push_back(current);
      current.clear();
    } else {
      // Lines are joined with LF again, so the comparison includes where the paragraph's lines
      // break.
      current += current.empty() ? line : "\n" + line;
    }
  }
  // The last paragraph may have no empty line behind it.
  if (!current.empty()) paragraphs.push_back(current);
  if (!paragraphs.empty()) paragraphs.erase(paragraphs.begin());  // the section's introduction
  return paragraphs;
}

// Compares by index, so the table has to keep the order of the cheatsheet as well as its words. A
// change to either text needs the same change to the other.
TEST(Reference, IsTheCheatsheetWordForWord) {
  const std::vector<std::string> paragraphs = cheatsheetParagraphs();
  const auto docs = nameDocs();
  // Must stop the test when it fails: the loop indexes `paragraphs` by the positions of `docs`.
  ASSERT_EQ(paragraphs.size(), docs.size());
  for (std::size_t i = 0; i < docs.size(); ++i) {
    EXPECT_EQ(paragraphs[i], docs[i].markdown) << docs[i].name;
  }
}

// The loops prove that no name lacks a doc, and the count below that the table holds no more
// entries than there are names. A new key, directive or built-in needs its doc in the same change.
TEST(Reference, HasADocForEveryNameKespHas) {
  for (std::string_view key : kReservedKeys)
    EXPECT_NE(findNameDoc(NameKind::ReservedKey, key), nullptr) << key;
  for (std::string_view directive : kDirectiveNames)
    EXPECT_NE(findNameDoc(NameKind::Directive, directive), nullptr) << directive;
  for (const BuiltInSignature& builtIn : kBuiltInSignatures)
    EXPECT_NE(findNameDoc(NameKind::BuiltIn, builtIn.name), nullptr) << builtIn.name;
  EXPECT_EQ(nameDocs().size(),
            kReservedKeys.size() + kDirectiveNames.size() + kBuiltInSignatures.size());
  // A name is looked up together with its kind: kes-head has a doc as a reserved key but none as a
  // built-in.
  EXPECT_EQ(findNameDoc(NameKind::BuiltIn, "kes-head"), nullptr);
}

// The byte at a protocol position, counted independently of the features:
// lines end at LF, CR LF or CR; characters past U+FFFF are two units.
// Malformed: a sequence cut short; the texts here hold no other kind.
std::size_t byteAt(std::string_view text, TextPosition at) {
  // Positions outside the text are clamped: a line past the last one gives the text's size, a
  // character past the line's end gives the place of its line break.
  std::size_t i = 0;
  for (std::size_t line = 0; line < at.line && i < text.size(); ++i) {
    // The CR of a CR LF is passed over and its LF counted, so the pair is one break. A CR at the
    // very end of the text has nothing behind it and counts by itself.
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
      ++line;
  }
  for (std::size_t units = 0; units < at.character && i < text.size(); ++units) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n' || c == '\r') break;
    // The lead byte tells how long the sequence is; a stray continuation byte has length 1.
    std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    // A sequence cut short or broken is one byte, one unit (U+FFFD).
    for (std::size_t k = 1; k < length; ++k) {
      // Setting the length to 1 also ends this loop.
      if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
        length = 1;
    }
    // The second unit of a surrogate pair. A position between the two halves ends behind the whole
    // character: on a lone `😀`, character 1 gives byte 4.
    if (length == 4) ++units;
    i += length;
  }
  return i;
}

// The cursor is in the range a hover or a completion answers for.
void expectAround(const TextRange& range, std::string_view text, TextPosition at,
                  const char* what) {
  // Compared as bytes, because byteAt clamps: a cursor past the line's end is then measured where
  // it really lands. Both ends count, since the cursor commonly stands right behind the word
  // typed.
  const std::size_t cursor = byteAt(text, at);
  EXPECT_TRUE(byteAt(text, range.start) <= cursor && cursor <= byteAt(text, range.end))
      << what << " at " << at.line << ":" << at.character << ", range " << range.start.line << ":"
      << range.start.character << "-" << range.end.line << ":" << range.end.character << " in "
      << ::testing::PrintToString(std::string(text));
}

// Every answer stays inside the text it points into.
void expectInside(const TextRange& range, std::string_view text, const char* what) {
  // Without a line break a text has one line, and a break at its end opens an empty last line that
  // a range may lie on.
  std::size_t lines = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Skips the CR of a CR LF; the LF that follows counts for both.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n' || text[i] == '\r') ++lines;
  }
  // Lines are zero-based, so the highest one allowed is lines - 1. Characters are only checked for
  // order, not against the length of the line.
  EXPECT_LT(range.start.line, lines) << what;
  EXPECT_LT(range.end.line, lines) << what;
  EXPECT_TRUE(range.start.line < range.end.line ||
              (range.start.line == range.end.line && range.start.character <= range.end.character))
      << what;
}

// Random and truncated texts, and positions in and past them: every request
// answers, and every place it names is in its text.
TEST(Robustness, AnyTextAndPositionGetsAnAnswer) {
  // Fragments that mean something to the language, mixed with all three line breaks, open quotes
  // and UTF-8 sequences cut short. Random bytes would seldom form anything that looks like a key
  // or a call.
  const std::string_view pieces[] = {
      "kes-head", "kes-hash", "kes-item", "@kes-value", "@print", "name",     ":",    ": ",
      "- ",       "-",        "  ",       "    ",       "\n",     "\r\n",     "\r",   "'",
      "\"",       "|",        "#",        "é",          "😀",      "\xF0\x9F", "\xC3", "\t",
      "---",      "!KESP",    "@",        "''",         "\\",     "a: b: c"};
  // A fixed seed, with `%` on the raw output in place of a library distribution: the standard
  // fixes what mt19937 yields, so a failing text comes up again on each run.
  std::mt19937 random(28);
  std::vector<std::string> texts = {std::string(kServers), std::string(kGreet)};
  for (int n = 0; n < 300; ++n) {
    std::string text;
    // From 0 to 59 pieces, so the empty text can occur as well.
    const int count = int(random() % 60);
    for (int i = 0; i < count; ++i) text += pieces[random() % std::size(pieces)];
    texts.push_back(text);
  }
  // Valid as a whole, with nested hashes, an entry for a scalar, a call and its method; its
  // prefixes are what a server sees while somebody types it.
  const std::string transform =
      "--- !KESP\nkes-hash:\n  servers:\n    kes-list:\n      kes-item:\n        kes-hash:\n"
      "          host: @kes-value:\n  name:\n    - 'a: '\n    - @banner:\n        x: 1\n"
      "banner:\n  @print:\n    msg: @x\n";
  // Prefixes of 0, 3, 6 and so on bytes, so cuts fall inside words, quotes and indentation.
  for (std::size_t cut = 0; cut <= transform.size(); cut += 3)
    texts.push_back(transform.substr(0, cut));
  // Deep and wide: nothing may take time beyond the text's size.
  std::string deep;
  // Level d is indented by d blanks, which nests 800 hashes in about 328,000 bytes.
  for (int depth = 0; depth < 800; ++depth)
    deep += std::string(std::size_t(depth), ' ') + "kes-hash:\n";
  texts.push_back(deep);
  // The opposite shape: hardly any lines, but one with 200,000 letters and one with 100,000
  // colons.
  texts.push_back("kes-head: " + std::string(200000, 'x') + "\n" + std::string(100000, ':'));
  for (std::size_t t = 0; t < texts.size(); ++t) {
    const std::string& text = texts[t];
    // Pairs each text with another one picked by arithmetic, mostly of no relation to it: text 0
    // goes with text 1, text 1 with text 8. The features must cope with a pair that does not fit.
    const std::string& pair = texts[(t * 7 + 1) % texts.size()];
    for (const DocumentKind kind :
         {DocumentKind::Transform, DocumentKind::Source, DocumentKind::Program}) {
      // Views into `texts`, which must not grow from here on.
      const Documents documents{kind, text, pair};
      for (int p = 0; p < 12; ++p) {
        const TextPosition at{random() % 12, random() % 40};
        for (const Completion& c : complete(documents, at)) {
          EXPECT_FALSE(c.label.empty());
          expectInside(c.range, text, "completion");
          expectAround(c.range, text, at, "completion");
        }
        // No hover is a valid answer; only one that is given has to have a text and a fitting
        // range.
        if (const auto h = hover(documents, at)) {
          EXPECT_FALSE(h->markdown.empty());
          expectInside(h->range, text, "hover");
          expectAround(h->range, text, at, "hover");
        }
        for (const Place& place : definition(documents, at)) {
          // The flag decides which text the range is measured against. There is no expectAround
          // here, because a definition usually lies away from the cursor.
          expectInside(place.range, place.inPair ? std::string_view(pair) : text, "definition");
        }
      }
    }
  }
}

// Binary mode keeps CR LF as it is in the file. A file that cannot be opened gives an empty
// string.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream whole;
  whole << in.rdbuf();
  return whole.str();
}

// The transforms, sources and programs of the project's own cases and
// examples, and the check fuzzer's corpus: at positions all over each,
// every request answers, and every place a definition gives holds the name
// the cursor is on.
TEST(Robustness, TheProjectsOwnDocumentsAtEveryPosition) {
  const std::filesystem::path root = std::filesystem::path(__FILE__).parent_path() / "../..";
  std::vector<std::pair<std::string, Documents>> cases;
  // Held by pointer so that the strings stay put when the vector grows. In a plain vector of
  // strings a short text is stored inside the string object itself, and a view of it would dangle
  // after the move.
  std::vector<std::unique_ptr<std::string>> texts;  // what the documents view
  // Stores a text for the length of the test and returns a view of it; what goes into `cases`
  // should come from here.
  const auto keep = [&](std::string text) {
    texts.push_back(std::make_unique<std::string>(std::move(text)));
    return std::string_view(*texts.back());
  };
  for (const char* folder : {"tests/cli", "examples"}) {
    for (const auto& file : std::filesystem::recursive_directory_iterator(root / folder)) {
      const std::filesystem::path path = file.path();
      if (path.extension() == ".kes") {
        std::filesystem::path source = path;
        source.replace_extension(".yaml");
        const std::string_view transform = keep(readFile(path));
        // A transform without a .yaml of the same stem is tested with an empty pair.
        const std::string_view pair = keep(std::filesystem::exists(source) ? readFile(source) : "");
        cases.push_back({path.string(), {DocumentKind::Transform, transform, pair}});
        // The same two texts with their roles swapped, so requests from the source side are
        // covered too.
        cases.push_back({source.string(), {DocumentKind::Source, pair, transform}});
      } else if (path.extension() == ".yaml") {
        const std::string_view text = keep(readFile(path));
        // Other .yaml files are sources: they come in through the .kes of the same stem, or not at
        // all.
        if (text.substr(0, 9) == "--- !VOLP")
          cases.push_back({path.string(), {DocumentKind::Program, text, ""}});
      }
    }
  }
  for (const auto& file : std::filesystem::directory_iterator(root / "fuzz/corpus/check")) {
    const std::string_view text = keep(readFile(file.path()));
    // Such a file holds two documents with a line of `%%` between them, the source first. The
    // separator with both line breaks is 4 bytes, which is what the second part skips.
    const std::size_t split = text.find("\n%%\n");
    if (split == std::string_view::npos) {
      cases.push_back({file.path().string(), {DocumentKind::Program, text, ""}});
    } else {
      const std::string_view source = text.substr(0, split), transform = text.substr(split + 4);
      cases.push_back({file.path().string(), {DocumentKind::Transform, transform, source}});
      cases.push_back({file.path().string(), {DocumentKind::Source, source, transform}});
    }
  }
  // Guards against passing on nothing, for example when the folders hold few files or have been
  // moved.
  ASSERT_GT(cases.size(), 100u);
  std::size_t places[2] = {0, 0};  // in the document, in its pair
  for (const auto& [name, documents] : cases) {
    const std::string_view text = documents.text;
    const std::size_t lines = std::size_t(std::count(text.begin(), text.end(), '\n')) + 2;
    for (std::size_t line = 0; line < lines && line < 80; ++line) {
      // Every third character from 0 to 45, also where the line is shorter.
      for (std::size_t character = 0; character < 48; character += 3) {
        const TextPosition at{line, character};
        for (const Completion& c : complete(documents, at)) {
          expectInside(c.range, text, "completion");
          expectAround(c.range, text, at, "completion");
        }
        if (const auto h = hover(documents, at)) {
          expectInside(h->range, text, "hover");
          expectAround(h->range, text, at, "hover");
        }
        for (const Place& place : definition(documents, at)) {
          // The place is read from the text it points into, while the cursor stays in `text`.
          const std::string_view target = place.inPair ? documents.pairText : text;
          expectInside(place.range, target, "definition");
          const std::size_t begin = byteAt(target, place.range.start);
          // The words at the place found. They must be the name under the cursor, which checks the
          // meaning of the answer and not only its bounds.
          const std::string_view defined =
              target.substr(begin, byteAt(target, place.range.end) - begin);
          // The cursor's line holds the name around the cursor (which may
          // be on the @ of a call).
          const std::size_t cursor = byteAt(text, at);
          const std::size_t lineStart = byteAt(text, {line, 0});
          bool around = false;
          // Tries each occurrence of the name from the start of the cursor's line. The limit of
          // cursor + 1 allows a name that starts one byte later: with the cursor on the at sign of
          // `  @banner:`, at 2, the name starts at 3.
          for (std::size_t k = text.find(defined, lineStart);
               k != std::string_view::npos && k <= cursor + 1; k = text.find(defined, k + 1)) {
            // A cursor right behind the name's last byte still counts as on it.
            around = around || cursor <= k + defined.size();
          }
          EXPECT_TRUE(!defined.empty() && around)
              << name << " " << line << ":" << character << " -> " << defined;
          // The flag serves as the index: false counts in places[0], true in places[1].
          ++places[place.inPair];
        }
      }
    }
  }
  // The walk did reach definitions of both kinds.
  EXPECT_GT(places[0], 0u);
  // Without these counts the loop would also pass if definition() never returned a place.
  EXPECT_GT(places[1], 0u);
}

}  // namespace
}  // namespace kesp::lsp
