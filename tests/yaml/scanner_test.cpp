// SPDX-License-Identifier: MIT
#include "yaml/scanner.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "test_util.h"
#include "yaml/error.h"
#include "yaml/reader.h"

namespace kesp {
namespace {

// One token as a short text: H(key) and L(key) open a hash or list, S(key:value)
// is a scalar, E closes a block. With `skipped`, a token's non-empty skipped
// text follows it in angle brackets.
std::string describe(const Yaml_Token& t, bool skipped) {
  std::string out;
  switch (t.kind) {
    case BeginHash: out = "H(" + std::string(t.key) + ")"; break;
    case BeginList: out = "L(" + std::string(t.key) + ")"; break;
    case Scalar: out = "S(" + std::string(t.key) + ":" + std::string(t.value) + ")"; break;
    case EndBlock: out = "E"; break;
    default: out = "?"; break;
  }
  if (skipped && t.kind != EndBlock && !t.skipped.empty()) out += "<" + std::string(t.skipped) + ">";
  return out;
}

// The whole token stream up to End; a failed request shows as "!" where the
// token it should have produced would stand.
std::string scanAll(std::string_view text, bool skipped = false) {
  Yaml_Scanner s;
  std::string out;
  bool ok = scannerInit(s, text);
  for (int guard = 0; ok && s.token.kind != End; ++guard) {
    if (guard > 10000) {
      out += " (no End)";
      break;
    }
    if (!out.empty()) out += " ";
    out += describe(s.token, skipped);
    ok = scannerNext(s);
  }
  if (!ok) out += out.empty() ? "!" : " !";
  scannerRelease(s);
  return out;
}

std::string withBreaks(std::string_view text, std::string_view lineBreak) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += lineBreak;
    else out += c;
  }
  return out;
}

struct StreamCase {
  std::string_view text;
  std::string_view tokens;
};

// Each document is read with LF, CR LF and CR line breaks; the expected
// stream changes only where a block literal keeps its line breaks.
void expectStreams(std::span<const StreamCase> cases, bool skipped = false) {
  for (const StreamCase& c : cases) {
    for (const std::string_view lineBreak : {"\n", "\r\n", "\r"}) {
      const std::string text = withBreaks(c.text, lineBreak);
      SCOPED_TRACE(testing::Message() << "text: " << testing::PrintToString(text));
      EXPECT_EQ(scanAll(text, skipped), withBreaks(c.tokens, lineBreak));
    }
  }
}

TEST(Scanner, DocumentsAndTheirTokens) {
  const StreamCase cases[] = {
      {"", "S(:)"},
      {"# only a comment\n\n   \n\t\n", "S(:)"},
      {"--- !KESP\n", "S(:)"},
      {"a: 1\nb: 2\n", "H() S(a:1) S(b:2) E"},
      {"a: 1\nb: 2", "H() S(a:1) S(b:2) E"},
      {"a: 1 # one\n", "H() S(a:1 # one) E"},
      {"a: 'x: y'\nb: \"q\" \n", "H() S(a:'x: y') S(b:\"q\" ) E"},
      {"key:  two  spaces  \n", "H() S(key:two  spaces  ) E"},
      {"n\xc3\xa9: caf\xc3\xa9\na-b: 1\n_*+@9: x\n",
       "H() S(n\xc3\xa9:caf\xc3\xa9) S(a-b:1) S(_*+@9:x) E"},
      {"key : value\nk:\tv\n", "H() S(key:value) S(k:\tv) E"},
      // Compact nested hashes open wherever a value starts with "name:".
      {"at: 12:30\n", "H() H(at) S(12:30) E E"},
      {"a: b: c: d\ne: 1\n", "H() H(a) H(b) S(c:d) E E S(e:1) E"},
      {"a: b :c\n", "H() H(a) S(b:c) E E"},
      {"a: http://x\n", "H() H(a) S(http://x) E E"},
      {"- name: x\n", "L() H() S(name:x) E E"},
      {"- name: a\n  size: 3\n- name: b\n", "L() H() S(name:a) S(size:3) E H() S(name:b) E E"},
      // Lists and nesting by indentation.
      {"- x\n-x\n---\n", "L() S(:x) S(:x) S(:--) E"},
      {"- a\n- - b\n", "L() S(:a) S(:- b) E"},
      {"---\n---\n", "L() S(:--) E"},
      {"a:\n- x\n- y\n", "H() S(a:) S(:x) S(:y) E"},
      {"a:\n  - x\n  - y\nb:\n", "H() L(a) S(:x) S(:y) E S(b:) E"},
      {"a:\n  b:\n  - c\n", "H() H(a) S(b:) S(:c) E E"},
      {"a:\nb:\n", "H() S(a:) S(b:) E"},
      {"a:", "H() S(a:) E"},
      {"-", "L() S(:) E"},
      {"a:\n    b:\n        c: 1\n  d: 2\n", "H() H(a) H(b) S(c:1) E E S(d:2) E"},
      {"a: 1\n# c\n  # d\n\nb: 2\n", "H() S(a:1) S(b:2) E"},
      {"a:\n  # c\n\n  b: 1\n", "H() H(a) S(b:1) E E"},
      {"a: 1\n   \n\t\n", "H() S(a:1) E"},
      // Tabs measure to the next multiple of 256.
      {"a:\n\tb:\n\t  c: 1\n", "H() H(a) H(b) S(c:1) E E E"},
      {"a:\n\tb: 1\n  \tc: 2\n", "H() H(a) S(b:1) S(c:2) E E"},
      // Block literals keep their text as written.
      {"text: |\n  one\n  two\nnext: 1\n", "H() S(text:  one\n  two\n) S(next:1) E"},
      {"text: |  \n  one\n\n  \nnext: 1\n", "H() S(text:  one\n) S(next:1) E"},
      {"t: |\n  a\n    b\n  c\nn: 1", "H() S(t:  a\n    b\n  c\n) S(n:1) E"},
      {"t: |\n  a", "H() S(t:  a) E"},
      {"a:\n t: |\n  x\n b: 1\n", "H() H(a) S(t:  x\n) S(b:1) E E"},  // one column short ends it
      {"t: |\n  a\n  ", "H() S(t:  a\n  ) E"},
      {"- |\n  a\n- b\n", "L() S(:  a\n) S(:b) E"},
      {"|\nany: text\n", "S(:any: text\n)"},
      {"| \n", "S(:)"},
      // Content may follow the header on its line.
      {"--- a: 1\n", "H() S(a:1) E"},
      {"--- !T - x\n", "L() S(:x) E"},
      {"\xEF\xBB\xBF--- !T\na: 1", "H() S(a:1) E"},
  };
  expectStreams(cases);
}

TEST(Scanner, SyntaxErrors) {
  const StreamCase cases[] = {
      // In the header or the first token: scannerInit fails.
      {"--- !\n", "!"},
      {"--- ! \nx: 1\n", "!"},
      {"--- !-x\n", "!"},
      {"|x\n", "!"},
      {"|", "!"},
      // In the body.
      {"  a: 1\n", "H() !"},
      {"\ta: 1\n", "H() !"},
      {"'quoted': 1\n", "H() !"},
      {".a: 1\n", "H() !"},
      {"a 1\n", "H() !"},
      {"key\t: value\n", "H() !"},
      {"a: 1\n  b: 2\n", "H() !"},
      {"a: 1\n\tb: 2", "H() !"},
      {"- a\n  - b\n", "L() !"},
      {"a: |x\n", "H() !"},
      {"a: |\nb\n", "H() !"},
      {"a: |\n\n  b\n", "H() !"},
      {"a: |\n", "H() !"},
      {"a:\n  b: |\n  c\n", "H() H(a) !"},
      {"a:\n\tb: 1\n\t  c: 2\n", "H() H(a) !"},
      {"a:\n    b: 1\n  c: 2\n  d: 3\n", "H() H(a) S(b:1) E !"},
      {"text: |\n  one\n\n  two\n", "H() !"},
  };
  expectStreams(cases);
}

// Where a failed request leaves the cursor: kesp-check points at that byte.
TEST(Scanner, FailuresStopWhereTheReadingStops) {
  struct Case {
    std::string_view text;
    std::size_t offset;
  };
  const Case cases[] = {
      {"  a: 1\n", 0},  // no name: at the line's start
      {"'quoted': 1\n", 0},
      {"a 1\n", 2},  // at the byte that should be ":"
      {"key\t: value\n", 3},
      {"ab   x: 1\n", 5},
      {"a: 1\n  b: 2\n", 7},  // past the indentation too deep
      {"- a\n  - b\n", 6},
      {"a: 1\n# c\n\n  b: 2\n", 12},           // past comment and blank lines
      {"a:\n\tb: 1\n\t  c: 2\n", 12},          // tabs measure by 256
      {"a:\n    b: 1\n  c: 2\n  d: 3\n", 21},  // between two levels, then again
      {"a: |x\n", 4},                          // "|" not followed by a line break
      {"a: |\nb\n", 5},                        // a block that is not deeper
      {"text: |\n  one\n\n  two\n", 17},       // the line after the block's end
      {"x: y: |\nz\n", 8},                     // a compact entry's block
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    Yaml_Scanner s;
    bool ok = scannerInit(s, c.text);
    while (ok && s.token.kind != End) ok = scannerNext(s);
    EXPECT_FALSE(ok);
    EXPECT_EQ(std::size_t(s.cursor - c.text.data()), c.offset);
    scannerRelease(s);
  }
}

TEST(Scanner, LineFeedThenCarriageReturnIsTwoBreaks) {
  // The CR after LF is a line of its own, so it ends the block literal.
  EXPECT_EQ(scanAll("t: |\n  a\n\r  b\n"), "H() !");
  EXPECT_EQ(scanAll("t: |\n  a\n\rn: 1\n"), "H() S(t:  a\n) S(n:1) E");
  EXPECT_EQ(scanAll("t: |\r\n  a\r\n  b\r\n"), "H() S(t:  a\r\n  b\r\n) E");
}

TEST(Scanner, SkippedText) {
  const StreamCase cases[] = {
      {"--- !T\n# head\n\na: 1\n", "H()<# head\n\n> S(a:1) E"},
      {"  # indented\na: 1", "H()<  # indented\n> S(a:1) E"},
      {"# only\n  \n", "S(:)<# only\n  \n>"},
      {"# c\n|\nbody", "S(:body)<# c\n>"},
      {"a:\n  # x\n\n  b: 1\n", "H() H(a)<  # x\n\n> S(b:1) E E"},
      {"a: 1\n# c\n\nb: 2", "H() S(a:1)<# c\n\n> S(b:2) E"},
      {"a: b: 1\n# t\n", "H() H(a) S(b:1)<# t\n> E E"},
      {"t: |\n  x\n\n# c\nn: 1", "H() S(t:  x\n)<\n# c\n> S(n:1) E"},
      {"a:\n# c\nb: 1", "H() S(a:)<# c\n> S(b:1) E"},
      {"a: 1 # not a comment\n#c", "H() S(a:1 # not a comment)<#c> E"},
  };
  expectStreams(cases, true);
}

TEST(Scanner, TypeTag) {
  struct Case {
    std::string_view text;
    std::string_view tag;
  };
  const Case cases[] = {
      {"--- !KESP\n", "KESP"}, {"--- !KESP", "KESP"},     {"---!T\na: 1", "T"},
      {"---   !   V-1  \n", "V-1"}, {"a: 1\n", ""},       {"---\na: 1\n", ""},
      {" --- !T\n", ""},  // not at the very start: no header
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    Yaml_Scanner s;
    scannerInit(s, c.text);
    EXPECT_EQ(s.tag, c.tag);
    scannerRelease(s);
  }
}

TEST(Scanner, EndRepeatsAndReleaseIsIdempotent) {
  Yaml_Scanner s;
  ASSERT_TRUE(scannerInit(s, "a: 1\n"));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(scannerNext(s));
  EXPECT_EQ(s.token.kind, End);
  EXPECT_TRUE(scannerNext(s));
  EXPECT_EQ(s.token.kind, End);
  EXPECT_TRUE(scannerSkip(s));
  EXPECT_EQ(s.token.kind, End);
  scannerRelease(s);
  scannerRelease(s);
  EXPECT_FALSE(scannerNext(s));
}

TEST(Scanner, UninitialisedScannerFails) {
  Yaml_Scanner s;
  EXPECT_FALSE(scannerNext(s));
  EXPECT_EQ(s.token.kind, None);
  EXPECT_FALSE(scannerSkip(s));
}

TEST(Scanner, SkipPassesWholeElements) {
  Yaml_Scanner s;
  ASSERT_TRUE(scannerInit(s, "a:\n  b: 1\n  c:\n    - d: 2\ne: 3\nf: g: h\ni: 4\n"));
  ASSERT_TRUE(scannerNext(s));
  EXPECT_EQ(describe(s.token, false), "H(a)");
  ASSERT_TRUE(scannerSkip(s));
  EXPECT_EQ(describe(s.token, false), "S(e:3)");
  ASSERT_TRUE(scannerSkip(s));  // a scalar: just the next token
  EXPECT_EQ(describe(s.token, false), "H(f)");
  ASSERT_TRUE(scannerSkip(s));
  EXPECT_EQ(describe(s.token, false), "S(i:4)");
  ASSERT_TRUE(scannerNext(s));
  EXPECT_EQ(s.token.kind, EndBlock);
  ASSERT_TRUE(scannerSkip(s));  // past the EndBlock
  EXPECT_EQ(s.token.kind, End);
  scannerRelease(s);

  ASSERT_TRUE(scannerInit(s, "- a\n- b\n"));
  ASSERT_TRUE(scannerSkip(s));  // the whole document
  EXPECT_EQ(s.token.kind, End);
  scannerRelease(s);
}

TEST(Scanner, SkipOfAMillionLevelsUsesNoRecursion) {
  constexpr int kDepth = 1000000;
  std::string text;
  text.reserve(3 * kDepth + 16);
  for (int i = 0; i < kDepth; ++i) text += "a: ";
  text += "x\nb: 1\n";
  Yaml_Scanner s;
  ASSERT_TRUE(scannerInit(s, text));
  ASSERT_TRUE(scannerNext(s));
  ASSERT_EQ(describe(s.token, false), "H(a)");
  ASSERT_TRUE(scannerSkip(s));
  EXPECT_EQ(describe(s.token, false), "S(b:1)");
  EXPECT_GE(s.stackCapacity, kDepth);
  scannerRelease(s);
}

TEST(Scanner, StackGrowsPastSixteenLevels) {
  constexpr int kDepth = 40;
  std::string text;
  std::string expected = "H()";
  for (int i = 0; i < kDepth; ++i) {
    text += std::string(static_cast<std::size_t>(i), ' ') + "k" + std::to_string(i) + ":";
    text += i + 1 < kDepth ? "\n" : " v\n";
    expected += i + 1 < kDepth ? " H(k" + std::to_string(i) + ")" : " S(k" + std::to_string(i) + ":v)";
  }
  for (int i = 0; i < kDepth; ++i) expected += " E";
  EXPECT_EQ(scanAll(text), expected);
}

TEST(Scanner, IndentationNeverWraps) {
  // 8,388,607 tabs and 255 spaces measure INT32_MAX exactly; one tab more,
  // or a compact level beyond that, no longer fits in 32 bits.
  const std::string widest = std::string(8388607, '\t') + std::string(255, ' ');
  EXPECT_EQ(scanAll("a:\n" + widest + "b: c\n"), "H() H(a) S(b:c) E E");
  EXPECT_EQ(scanAll("a:\n" + widest + "b: c: d\n"), "H() H(a) !");
  EXPECT_EQ(scanAll("a:\n" + std::string(8388608, '\t') + "b: 1\n"), "H() !");
  const std::string tenMillionTabs(10000000, '\t');
  EXPECT_EQ(scanAll("a:\n" + tenMillionTabs + "b: 1\n"), "H() !");
  EXPECT_EQ(scanAll("a: 1\n" + tenMillionTabs + "b: 1\n"), "H() !");
  EXPECT_EQ(scanAll("t: |\n  x\n" + tenMillionTabs + "y\n"), "H() !");
  // A blank line is skipped, never measured, however wide.
  EXPECT_EQ(scanAll("a: 1\n" + tenMillionTabs + "\nb: 2\n"), "H() S(a:1) S(b:2) E");
}

TEST(Scanner, InputBeyondThirtyTwoBitsIsRefused) {
  // Reserved, never touched: the scanner must refuse the length up front.
  const std::size_t limit = std::numeric_limits<std::int32_t>::max();
  void* p = mmap(nullptr, limit + 1, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) GTEST_SKIP() << "cannot reserve 2 GiB of address space";
  const char* bytes = static_cast<const char*>(p);
  Yaml_Scanner s;
  EXPECT_FALSE(scannerInit(s, std::string_view(bytes, limit + 1)));
  scannerRelease(s);
  // INT32_MAX bytes are accepted: a NUL is content, so the body is a hash
  // whose first line has no name.
  ASSERT_TRUE(scannerInit(s, std::string_view(bytes, limit)));
  EXPECT_EQ(s.token.kind, BeginHash);
  EXPECT_FALSE(scannerNext(s));
  scannerRelease(s);
  munmap(p, limit + 1);
}

// The reader turns each kind of scanner failure into its fixed message.
void readToEnd(std::string_view expectedTag, std::string_view text) {
  Yaml_Reader reader(expectedTag, text);
  while (reader.getToken().kind != End) reader.next();
}

TEST(Reader, MessagesForEachFailure) {
  struct Case {
    std::string_view tag;
    std::string_view text;
    std::string_view message;
  };
  const Case cases[] = {
      {"", "--- !\n", yaml_messages::kInitialization},
      {"", "|x\n", yaml_messages::kInitialization},
      {"KESP", "--- !\n", yaml_messages::kInitialization},  // syntax before the tag check
      {"KESP", "", yaml_messages::kType},
      {"KESP", "a: 1\n", yaml_messages::kType},
      {"KESP", "--- !VOLP\n", yaml_messages::kType},
      {"KESP", "--- !kesp\n", yaml_messages::kType},
      {"KESP", "--- !KESPX\n", yaml_messages::kType},
      {"", "  a: 1\n", yaml_messages::kSyntax},
      {"KESP", "--- !KESP\n'quoted': 1\n", yaml_messages::kSyntax},
      {"", "a: 1\n  b: 2\n", yaml_messages::kSyntax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "tag " << c.tag << ", text " << testing::PrintToString(std::string(c.text)));
    expectThrowMessage<Yaml_Error>([&] { readToEnd(c.tag, c.text); }, c.message);
  }
}

TEST(Reader, TokensAndValues) {
  Yaml_Reader reader("T", "--- !T\n# c\na: \"x\\ty\"\n");
  EXPECT_EQ(reader.getTag(), "T");
  EXPECT_EQ(reader.getToken().kind, BeginHash);
  EXPECT_EQ(reader.getSkippedText(), "# c\n");
  reader.next();
  EXPECT_EQ(reader.getKey(), "a");
  EXPECT_EQ(reader.getValueText(), "\"x\\ty\"");
  EXPECT_EQ(reader.getValueString(), "x\ty");
  reader.next();
  EXPECT_EQ(reader.getToken().kind, EndBlock);
  reader.next();
  EXPECT_EQ(reader.getToken().kind, End);
  // Any tag is accepted when none is expected.
  EXPECT_EQ(Yaml_Reader("", "--- !T\n").getTag(), "T");
}

TEST(Reader, SkipFailureIsAStructureError) {
  Yaml_Reader reader("", "a:\n  b: 1\n   c: 2\n");
  reader.next();
  ASSERT_EQ(reader.getKey(), "a");
  EXPECT_THROW_MSG(reader.skip(), Yaml_Error, yaml_messages::kStructure);
}

}  // namespace
}  // namespace kesp
