// SPDX-License-Identifier: MIT
// The loader reads runs of simple entry lines without their tokens; the
// tree it builds must be the token stream's as the loader keeps it (the
// same kinds, the same views of every key and text, the same plain marks)
// and, on a failure, the same message and stopping byte, on random records
// and nested hashes of every kind of line.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "yaml/arena.h"
#include "yaml/element.h"
#include "yaml/error.h"
#include "yaml/load.h"
#include "yaml/scanner.h"

namespace kesp {
namespace {

// A view as its place in the text and its length, after a letter that
// says what it is. (Appended piece by piece: g++ 12 misreads a chain of
// string additions as an overlapping copy.)
void place(std::string& out, char what, std::string_view view, std::string_view text) {
  out += what;
  out += std::to_string(view.data() - text.data());
  out += '+';
  out += std::to_string(view.size());
  out += ' ';
}

void scalar(std::string& out, std::string_view value, bool plain, std::string_view text) {
  place(out, plain ? 'p' : 'q', value, text);
}

// The rule: the token stream, kept as the loader keeps it (a list's keys
// dropped), and a failure as the reader reports it.
std::string fromTokens(std::string_view text) {
  Yaml_Scanner s;
  std::string out;
  std::vector<bool> inHash;
  const bool started = scannerInit(s, text);
  bool ok = started;
  while (ok) {
    const Yaml_Token& t = s.token;
    if (t.kind == End) break;
    const bool keyed = !inHash.empty() && inHash.back();
    if (keyed && t.kind != EndBlock) place(out, 'k', t.key, text);
    if (t.kind == BeginHash || t.kind == BeginList) {
      out += t.kind == BeginHash ? "{ " : "[ ";
      inHash.push_back(t.kind == BeginHash);
    } else if (t.kind == EndBlock) {
      out += inHash.back() ? "} " : "] ";
      inHash.pop_back();
    } else {
      scalar(out, t.value, t.plain, text);
    }
    if (inHash.empty()) break;
    ok = scannerNext(s);
  }
  if (!ok) {
    out = std::string(started ? "YAML Error" : "YAML Initialization Error") + " at " +
          std::to_string(s.cursor - text.data());
  }
  scannerRelease(s);
  return out;
}

void describe(const Yaml_Element* node, std::string_view text, std::string& out) {
  if (node->isScalar()) {
    scalar(out, node->getText(), node->isPlain(), text);
    return;
  }
  if (node->isList()) {
    out += "[ ";
    for (const Yaml_Element* item : node->getItems()) describe(item, text, out);
    out += "] ";
    return;
  }
  const auto* hash = static_cast<const Yaml_Hash*>(node);
  out += "{ ";
  const Yaml_Keys keys = hash->getKeys();
  const Yaml_Items values = hash->getValues();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    place(out, 'k', keys[i], text);
    describe(values[i], text, out);
  }
  out += "} ";
}

// The loader, with its entry runs.
std::string loaded(std::string_view text) {
  Arena arena;
  try {
    std::string out;
    describe(loadYaml("", text, arena), text, out);
    return out;
  } catch (const Yaml_Error& e) {
    return std::string(e.what()) + " at " + std::to_string(e.offset());
  }
}

// Records and nested hashes: mostly simple entries, whose names, values,
// breaks and indentation vary in every way the entry run tells apart, and
// now and then a line of another shape, one indented too far, a block that
// closes one or more levels, or a cut at the end. Records take up to
// `maxEntries` entries each.
std::string randomDocument(std::mt19937& random, int maxEntries = 7) {
  static const char* const kNames[] = {"id", "name", "e_mail", "x-1", "\xC3\xA9t\xC3\xA9",
                                       "@m", "*p",   "a+b",    "k",   "-k"};
  static const char* const kValues[] = {"100001",
                                        "Ivan Garcia",
                                        "ivan.garcia@example.com",
                                        "'quoted'",
                                        "\"q\\\"\"",
                                        "it's",
                                        "back\\slash",
                                        "a # b",
                                        "12:30",
                                        "b: c",
                                        "-x",
                                        "- x",
                                        "x\t",
                                        "\tx",
                                        " two",
                                        "|",
                                        "",
                                        ":",
                                        "#",
                                        "a long value that runs past sixteen bytes and more",
                                        "thirty-two bytes of text, then':'"};
  static const char* const kOther[] = {
      "# comment", "",      "  ",    "\t",  "- ", "- a: 1",  "-",    "nested:",  ".bad: 1",
      "name 1",    "k : 1", "k:  1", "k:1", "k:", "k: a: 1", "k: |", "  # note", "k:\t1"};
  static const char* const kBreaks[] = {"\n", "\n", "\n", "\r\n", "\r", "\n\r"};
  auto pick = [&](auto& options) { return std::string(options[random() % std::size(options)]); };
  const std::string br = pick(kBreaks);
  std::string text;
  const int records = 1 + random() % 10;
  for (int r = 0; r < records; ++r) {
    // A record in a list, or a hash a level or two deep.
    const bool item = random() % 3 != 0;
    int indent = item ? 2 : 2 * (random() % 3);
    const int entries = 1 + random() % maxEntries;
    for (int e = 0; e < entries; ++e) {
      std::string line(item && e == 0 ? indent - 2 : indent, ' ');
      if (item && e == 0) line += "- ";
      if (random() % 30 == 0) line += ' ';  // one too deep, or a level of its own
      if (random() % 30 == 0 && !line.empty() && line.back() == ' ') line.pop_back();  // between
      if (random() % 12 == 0) line += pick(kOther);
      else line += pick(kNames) + ": " + pick(kValues);
      text += line + (random() % 20 ? br : pick(kBreaks));
      if (!item && random() % 10 == 0) {  // a nested hash, closed by the next line
        text += std::string(indent, ' ') + "sub:" + br;
        indent += 2;
      }
    }
  }
  if (random() % 3 == 0) text.resize(random() % (text.size() + 1));
  return text;
}

// Loads and scans from a block of exactly the text's length, so that the
// sanitizer build sees any byte read past the input's end.
void expectAgreement(const std::string& text) {
  const std::unique_ptr<char[]> exact(new char[text.size() + 1]);
  std::memcpy(exact.get(), text.data(), text.size());
  const std::string_view view(exact.get(), text.size());
  ASSERT_EQ(loaded(view), fromTokens(view)) << testing::PrintToString(text);
}

TEST(EntryRun, RandomDocumentsLoadAsTheirTokens) {
  std::mt19937 random(27);
  int failed = 0;
  for (int round = 0; round < 20000; ++round) {
    const std::string text = randomDocument(random);
    ASSERT_NO_FATAL_FAILURE(expectAgreement(text));
    failed += fromTokens(text).find("YAML") != std::string::npos;
  }
  // Both outcomes were drawn often.
  EXPECT_GT(failed, 2000);
  EXPECT_LT(failed, 18000);
}

// Records longer than the run keeps beside it, whose entries move to the
// scratch arrays part way (yaml/record_buffer.h): mostly clean entries,
// now and then a line that leaves the record to the tokens.
std::string randomLongRecords(std::mt19937& random) {
  static const char* const kValues[] = {"1", "Ivan Garcia", "'q'", "x\\y", "a: b", "|", ""};
  static const char* const kOther[] = {"   deep: 1", "  sub:", "    a: 1", "  # note", "", " x: 1"};
  std::string text;
  const int records = 1 + random() % 6;
  for (int r = 0; r < records; ++r) {
    const int entries = 1 + random() % 40;
    for (int e = 0; e < entries; ++e) {
      text += e == 0 ? "- " : "  ";
      text += 'k';
      text += std::to_string(random() % 3 ? e : e + 1);
      text += ": ";
      text += kValues[random() % 8 ? 0 : random() % std::size(kValues)];
      text += '\n';
      if (random() % 60 == 0) {
        text += kOther[random() % std::size(kOther)];
        text += '\n';
      }
    }
  }
  if (random() % 4 == 0) text.resize(random() % (text.size() + 1));
  return text;
}

TEST(EntryRun, RandomLongRecordsLoadAsTheirTokens) {
  std::mt19937 random(2727);
  for (int round = 0; round < 3000; ++round) {
    ASSERT_NO_FATAL_FAILURE(expectAgreement(randomLongRecords(random)));
    if (round % 3 == 0) {
      ASSERT_NO_FATAL_FAILURE(expectAgreement(randomDocument(random, 40)));
    }
  }
}

// Records of 16 and 17 entries, the buffer's size and one past it, closed
// by the next record or left open for the tokens at the last entry.
TEST(EntryRun, RecordsAroundTheBufferSizeLoadAsTheirTokens) {
  for (const int entries : {15, 16, 17, 33}) {
    std::string record = "- k0: v\n";
    for (int e = 1; e < entries; ++e) {
      record += "  k";
      record += std::to_string(e);
      record += ": v\n";
    }
    for (const char* last : {"", "  sub:\n    a: 1\n", "  z: 'q'\n", "  z: a: b\n", "   x: 1\n"}) {
      ASSERT_NO_FATAL_FAILURE(expectAgreement(record + last + record + "- k: v\n"));
      ASSERT_NO_FATAL_FAILURE(expectAgreement("- x: 1\n" + record + last));
    }
  }
}

// The lines where a run must stop or close levels, one of each.
TEST(EntryRun, EdgeCasesLoadAsTheirTokens) {
  const char* const cases[] = {
      "a: 1\nb: 2\nc: 3\n",          // a run to the end
      "a: 1\nb: 2",                  // the last line without a break
      "a: 1\n  b: 2\nc: 3\n",        // one line too deep: the failure is the token stream's
      "a:\n  b: 1\n  c: 2\nd: 3\n",  // a nested run that closes its level
      "a:\n  b:\n    c: 1\nd: 2\n",  // one that closes two
      "- a: 1\n  b: 2\n- a: 3\n  b: 4\n",
      "- a: 1\n  b: 2\n  - c\n",     // an item where a name stands
      "- a: 1\n b: 2\n- a: 3\n",     // between the record's level and the list's
      "a: 1\n\tb: 2\n",              // a tab in the indentation
      "a: 1\n# c\nb: 2\n",           // a comment line between entries
      "a: 1\n\nb: 2\n",              // a blank line
      "a: 1\r\nb: 2\r\nc: 3\r\n",    // CR LF
      "a: 1\rb: 2\rc: 3\r",          // CR alone
      "a: 1\n\rb: 2\n",              // LF then CR: two breaks
      "a: 1\nb: x: y\nc: 2\n",       // a compact hash
      "a: 1\nb: 12:30\nc: 2\n",      // a colon in a value
      "a: 1\nb: |\n  text\nc: 2\n",  // a block
      "a: 1\nb:  two\nc: 2\n",       // two spaces after the colon
      "a: 1\nb : 2\nc: 3\n",         // a space before the colon
      "a: 'q'\nb: \"q\"\nc: x\\y\nd: it's\n",
      "a: 1\n-b: 2\n",  // a dash where a name would begin
      "a: 1\n.b: 2\n",  // no name at all
  };
  for (const char* text : cases) ASSERT_NO_FATAL_FAILURE(expectAgreement(text));
}

}  // namespace
}  // namespace kesp
