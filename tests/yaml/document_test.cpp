// SPDX-License-Identifier: MIT
// The C++ layer: iteration order, lookups that find nothing, wrong kinds,
// every conversion and its failures, errors with their places, and a
// document that owns its text.
#include "yaml/document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "yaml/load.h"

namespace kesp::yaml {
namespace {

// Loads small YAML texts through Document and checks what Node gives back: entries, items,
// lookups, conversions, and the exact wording and place of errors. Many tests share this text, so
// its layout is part of their expectations: a line added near the top would shift the line numbers
// in the messages, and the repeated `zeta` tells entry order from lookup. failureOf turns a thrown
// DataError into a string, and expectConverts and expectRefuses build one-line documents around a
// value. The ownership tests at the end check that nodes outlive the caller's string and moves of
// the document.
const char* const kConfig =
    "--- !CONF\n"
    "name: demo\n"
    "server:\n"
    "  port: 8080\n"
    "  hosts:\n"
    "    - alpha\n"
    "    - 'beta gamma'\n"
    "zeta: 1\n"
    "alpha: 2\n"
    "zeta: 3\n";

// Copies the keys in the order entries() yields them, so a key that stands twice in the hash
// appears twice in the result.
std::vector<std::string> keysOf(const Node& hash) {
  std::vector<std::string> keys;
  for (auto [key, value] : hash.entries()) keys.emplace_back(key);
  return keys;
}

TEST(DocumentEntries, DocumentOrderWithRepeatsAndEachRepeatsOwnValue) {
  const Document doc = Document::load(kConfig);
  const Node root = doc.root();
  EXPECT_EQ(keysOf(root), (std::vector<std::string>{"name", "server", "zeta", "alpha", "zeta"}));
  std::vector<std::string> zetas;
  for (auto [key, value] : root.entries())
    if (key == "zeta") zetas.push_back(value.as<std::string>());
  EXPECT_EQ(zetas, (std::vector<std::string>{"1", "3"}));  // the earlier one is reachable
  // size() counts entries, not distinct keys: both `zeta` lines count, which makes five where the
  // table order below holds four.
  EXPECT_EQ(root.size(), 5u);
  EXPECT_EQ(root.at("zeta").as<int>(), 3);  // lookup keeps the table's rule: the last
}

TEST(DocumentEntries, TableOrderHoldsEachDistinctKeyOnce) {
  const Document doc = Document::load(kConfig);
  std::vector<std::string> keys;
  for (const Entry& e : doc.root().tableEntries()) keys.emplace_back(e.key);
  // Only a sorted copy is compared with literal names, so no particular table order is fixed here.
  // The order itself is checked further down, against the lower level's own visit.
  std::vector<std::string> sorted = keys;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"alpha", "name", "server", "zeta"}));
  // The same order as the table of the level below visits.
  std::vector<std::string> table;
  // The callback returns true for every key, and the visit goes on to the next one.
  doc.root().element()->getMap().forEach([&](std::string_view k, const Yaml_Element*) {
    table.emplace_back(k);
    return true;
  });
  EXPECT_EQ(keys, table);
}

TEST(DocumentItems, ListItemsInOrderAndIndexes) {
  const Document doc = Document::load(kConfig);
  const Node hosts = doc.root()["server"]["hosts"];
  std::vector<std::string> values;
  for (Node host : hosts.items()) values.push_back(host.as<std::string>());
  EXPECT_EQ(values, (std::vector<std::string>{"alpha", "beta gamma"}));
  EXPECT_EQ(hosts.size(), 2u);
  // text() gives the scalar as it is written, quotes included, while as<std::string>() above gave
  // the value without them.
  EXPECT_EQ(hosts[1].text(), "'beta gamma'");
  EXPECT_EQ(hosts.items().size(), 2u);
}

TEST(DocumentItems, AListOfOneAndTheEmptyDocument) {
  // An item's path is its list's path followed by its index, counted from zero, so the only item
  // of `a` is `/a/0`.
  const Document doc = Document::load("a:\n  - x\n");
  std::vector<std::string> seen;
  for (Node item : doc.root()["a"].items()) seen.push_back(item.path());
  EXPECT_EQ(seen, (std::vector<std::string>{"/a/0"}));
  // An empty text is no error: the root answers size() with 0 and contains() with false.
  const Document empty = Document::load("");
  EXPECT_EQ(empty.root().size(), 0u);
  EXPECT_FALSE(empty.root().contains("a"));
}

TEST(DocumentLookup, FindReturnsNothingAndNeverThrows) {
  const Document doc = Document::load(kConfig);
  const Node root = doc.root();
  // A Node that holds nothing converts to false. The rows cover a missing key, an index one past
  // the end, a word where an index belongs, and a step below a scalar: none of them throws.
  // Slashes at either end of a path make no difference, and the empty path gives the starting node
  // itself.
  struct Case {
    Node found;
    bool present;
  } cases[] = {
      {root.find("name"), true},
      {root.find("missing"), false},
      {root.find("missing").find("deeper"), false},  // chains through nothing
      {root.find("name").find("x"), false},          // a scalar has no keys
      {root.find(std::size_t(0)), false},            // a hash has no items
      {root.findPath("server/hosts/1"), true},
      {root.findPath("/server/hosts/1/"), true},
      {root.findPath("server/hosts/2"), false},
      {root.findPath("server/hosts/x"), false},
      {root.findPath("server/port/deeper"), false},
      {root.findPath(""), true},
  };
  // The streamed index tells which row failed, since the rows carry no name of their own.
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(bool(cases[i].found), cases[i].present) << i;
  EXPECT_EQ(root.findPath("server/hosts/1").as<std::string>(), "beta gamma");
  EXPECT_TRUE(root.contains("server"));
  EXPECT_FALSE(root.contains("port"));
  EXPECT_FALSE(root["name"].contains("name"));
  // A default-constructed Node is the same kind of nothing that a failed find returns, and it can
  // still be asked for its size and kind.
  EXPECT_EQ(Node().size(), 0u);
  EXPECT_EQ(Node().kindName(), "nothing");
}

// Runs the step and gives the message of the DataError it throws. A step that ends normally gives
// a fixed text instead, so a missing error shows up as a plain mismatch. Other exception types are
// not caught here and fail the test through gtest.
std::string failureOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const DataError& e) {
    return e.getMessage();
  }
  return "(no error)";
}

TEST(DocumentLookup, AtNamesThePathTheMissingPieceAndThePlace) {
  const Document doc = Document::load(kConfig);
  const Node root = doc.root();
  struct Case {
    std::function<void()> step;
    const char* message;
  } cases[] = {
      {[&] { root.at("missing"); }, "/: no key 'missing' (line 2, column 1)"},
      {[&] { root["server"]["portt"]; }, "/server: no key 'portt' (line 4, column 3)"},
      {[&] { root["server"]["hosts"][2]; },
       "/server/hosts: no item 2 (the list has 2) (line 6, column 7)"},
      {[&] { root.atPath("server/hosts/first"); },
       "/server/hosts: 'first' is not an index of a list (line 6, column 7)"},
      {[&] { root.atPath("server/port/x"); },
       "/server/port: expected a hash, found a scalar (line 4, column 9)"},
      {[&] { root["name"].items(); }, "/name: expected a list, found a scalar (line 2, column 7)"},
      {[&] { root["server"]["hosts"].entries(); },
       "/server/hosts: expected a hash, found a list (line 6, column 7)"},
      {[&] { root["server"].as<std::string>(); },
       "/server: expected a scalar, found a hash (line 4, column 3)"},
      {[&] { root.find("missing").as<int>(); }, "?: expected a scalar, found nothing"},
  };
  for (const Case& c : cases) EXPECT_EQ(failureOf(c.step), c.message);
}

TEST(DocumentLookup, DataErrorCarriesPathAndPosition) {
  const Document doc = Document::load(kConfig);
  try {
    doc.root()["server"]["hosts"][0].as<int>();
    FAIL() << "no error";
  } catch (const DataError& e) {
    EXPECT_EQ(e.path(), "/server/hosts/0");
    // The position is optional, so it is asserted before the lines below dereference it.
    ASSERT_TRUE(e.position());
    EXPECT_EQ(e.position()->line, 6u);
    EXPECT_EQ(e.position()->column, 7u);
    // The offset counts from the start of the text the document holds; the five characters there
    // are the very scalar that failed to convert.
    EXPECT_EQ(doc.text().substr(e.position()->offset, 5), "alpha");
  }
}

TEST(DocumentLookup, ATreeWithoutTextHasPathsButNoPositions) {
  // The tree's keys and values are views into this string, so it must live at least as long as the
  // nodes. Static storage sees to that.
  static const std::string text = "a:\n  - b: 1\n";
  const Node root(loadYaml("", text));
  EXPECT_EQ(root.atPath("a/0/b").path(), "/a/0/b");
  EXPECT_FALSE(root.atPath("a/0/b").position());
  EXPECT_EQ(failureOf([&] { root.atPath("a/0/c"); }), "/a/0: no key 'c'");
  // With a line index built over the same text, the same lookup has a position. The index is
  // passed by address, so it has to outlive the nodes that use it.
  const Yaml_LineIndex lines(text);
  const Node placed(loadYaml("", text), &lines);
  EXPECT_EQ(placed.atPath("a/0/b").position()->line, 2u);
}

// One row of a conversion table: the scalar as it is spelled in YAML, quotes included where it has
// them, and the value expected from it.
template <class T>
struct Good {
  const char* yaml;
  T value;
};

// Puts each spelling after `v: ` in a document of its own. The comparison is by ==, so NaN cannot
// be a row and is tested separately.
template <class T>
void expectConverts(const std::vector<Good<T>>& cases) {
  for (const Good<T>& c : cases) {
    const Document doc = Document::load(std::string("v: ") + c.yaml + "\n");
    EXPECT_EQ(doc.root()["v"].as<T>(), c.value) << c.yaml;
  }
}

// Each spelling must fail with a message that names the wanted type and the place. The column is 4
// in every case because `v: ` takes the first three.
template <class T>
void expectRefuses(const std::vector<const char*>& yamls, const char* wanted) {
  for (const char* yaml : yamls) {
    const Document doc = Document::load(std::string("v: ") + yaml + "\n");
    const std::string message = failureOf([&] { doc.root()["v"].as<T>(); });
    EXPECT_NE(message.find(std::string(" is not ") + wanted + " (line 1, column 4)"),
              std::string::npos)
        << yaml << " -> " << message;
    // rfind with position 0 can match only at the very start, so this is a prefix test: the
    // message opens with the path and then the quoted text.
    EXPECT_EQ(message.rfind("/v: '", 0), 0u) << message;
  }
}

TEST(DocumentConversions, SignedIntegers) {
  // A sign may stand before a base prefix, as in `-0x10` for -16. The prefixes select the base:
  // `0o17` is 1 * 8 + 7 = 15 and `0b101` is 5. The last two rows are the limits of the type.
  expectConverts<std::int32_t>({{"0", 0},
                                {"12", 12},
                                {"-12", -12},
                                {"+7", 7},
                                {"'5'", 5},  // the value, quotes resolved
                                {"0x1F", 31},
                                {"0o17", 15},
                                {"0b101", 5},
                                {"-0x10", -16},
                                {"2147483647", 2147483647},
                                {"-2147483648", std::numeric_limits<std::int32_t>::min()}});
  // The whole text has to be a number: a valid start as in `12abc` is not enough, a prefix needs
  // digits after it, and a sign may not follow the prefix. 2147483648 and -2147483649 are one past
  // either limit.
  expectRefuses<std::int32_t>(
      {"12abc", "abc", "''", "2147483648", "-2147483649", "1.5", "0x", "--1", "0x-1", "1 2"},
      "an int32");
  expectConverts<std::int64_t>({{"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
                                {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
                                {"4294967296", 4294967296}});
  // The first two are one past the limits. The third, twenty nines, is also beyond the unsigned
  // 64-bit range, so it cannot pass by way of a wider unsigned value.
  expectRefuses<std::int64_t>(
      {"9223372036854775808", "-9223372036854775809", "99999999999999999999"}, "an int64");
}

TEST(DocumentConversions, UnsignedIntegers) {
  // `-0` is accepted and `-1` below is refused: it is the negative value that does not fit, not
  // the minus sign.
  expectConverts<std::uint32_t>(
      {{"0", 0u}, {"4294967295", 4294967295u}, {"0xFFFFFFFF", 4294967295u}, {"-0", 0u}});
  expectRefuses<std::uint32_t>({"-1", "4294967296", "0x100000000", "+", "1e3"}, "a uint32");
  expectConverts<std::uint64_t>(
      {{"18446744073709551615", std::numeric_limits<std::uint64_t>::max()}});
  expectRefuses<std::uint64_t>({"18446744073709551616", "-5"}, "a uint64");
}

TEST(DocumentConversions, Doubles) {
  // These values are all exact in binary, so comparing with == is sound.
  expectConverts<double>(
      {{"1.5", 1.5}, {"-2", -2.0}, {"+3.25", 3.25}, {"1e3", 1000.0}, {"'0.5'", 0.5}});
  // `1e999` is beyond the largest double and is refused rather than turned into infinity; infinity
  // has its own spelling, tested below.
  expectRefuses<double>({"1.5x", "abc", "1e999", "''", "+-1", "1,5"}, "a double");
  const Document doc = Document::load("a: .inf\nb: -.inf\nc: .nan\n");
  EXPECT_EQ(doc.root()["a"].as<double>(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(doc.root()["b"].as<double>(), -std::numeric_limits<double>::infinity());
  // NaN is unequal even to itself, so it takes isnan rather than a comparison.
  EXPECT_TRUE(std::isnan(doc.root()["c"].as<double>()));
}

TEST(DocumentConversions, Bools) {
  expectConverts<bool>({{"true", true},
                        {"True", true},
                        {"YES", true},
                        {"on", true},
                        {"1", true},
                        {"false", false},
                        {"No", false},
                        {"off", false},
                        {"0", false}});
  // Only whole words count: `truex` begins with a valid one and is still refused, and of the
  // numbers only 0 and 1 are accepted.
  expectRefuses<bool>({"maybe", "2", "''", "truex", "y"}, "a bool");
}

TEST(DocumentConversions, StringsAndTheLowerLevelsRulesUnchanged) {
  const Document doc = Document::load("a: \"x\\ty\"\nb: 12abc\nc: off\n");
  EXPECT_EQ(doc.root()["a"].as<std::string>(), "x\ty");
  EXPECT_EQ(doc.root()["a"].text(), "\"x\\ty\"");
  // The tree's own conversions keep their rules beside the checked ones.
  EXPECT_EQ(doc.root()["b"].element()->getInt(), 12);
  // The two levels disagree on `off`: the tree's getBool gives true, the checked conversion false.
  // Code that changes from one to the other gets the opposite answer.
  EXPECT_TRUE(doc.root()["c"].element()->getBool());
  EXPECT_FALSE(doc.root()["c"].as<bool>());
}

TEST(DocumentConversions, ValueOrFallsBackOnlyForNothingAndEmpty) {
  const Document doc = Document::load("port: 99\nempty:\nbad: x\nquoted: ''\n");
  const Node root = doc.root();
  EXPECT_EQ(root.find("port").value_or(1), 99);
  EXPECT_EQ(root.find("missing").value_or(1), 1);
  // A key without a value takes the fallback, while `''` on the next line is a value of its own,
  // the empty string, and is kept.
  EXPECT_EQ(root.find("empty").value_or(std::string("d")), "d");
  EXPECT_EQ(root.find("quoted").value_or(std::string("d")), "");
  EXPECT_EQ(root.findPath("missing/deeper").value_or(2.5), 2.5);
  // A value that is present but does not convert still throws; the fallback does not hide it.
  EXPECT_EQ(failureOf([&] { root.find("bad").value_or(1); }),
            "/bad: 'x' is not an int32 (line 3, column 6)");
}

TEST(DocumentErrors, TheReadersErrorsSayWhere) {
  struct Case {
    const char* text;
    const char* tag;
    const char* reason;
    std::uint32_t line;
    std::uint32_t column;
  } cases[] = {
      {"a: 1\n'quoted': 1\n", "", "YAML Error", 2, 1},
      {"--- !OTHER\na: 1\n", "CONF", "YAML Type Error", 1, 6},
  };
  for (const Case& c : cases) {
    try {
      Document::load(c.text, c.tag);
      // ADD_FAILURE records the failure without leaving the function, so the remaining rows still
      // run.
      ADD_FAILURE() << c.text;
    } catch (const ParseError& e) {
      EXPECT_EQ(e.reason(), c.reason);
      ASSERT_TRUE(e.position()) << c.text;
      EXPECT_EQ(e.getMessage(), std::string(c.reason) + " at line " +
                                    std::to_string(e.position()->line) + ", column " +
                                    std::to_string(e.position()->column));
      EXPECT_EQ(e.position()->line, c.line) << c.text;
      EXPECT_EQ(e.position()->column, c.column) << c.text;
      // The same place as the level below reports as an offset.
      try {
        static std::string copy;
        copy = c.text;
        loadYaml(c.tag, copy);
      } catch (const Yaml_Error& low) {
        EXPECT_EQ(low.getMessage(), c.reason);
        EXPECT_EQ(low.offset(), e.position()->offset);
      }
    }
  }
}

TEST(DocumentOwnership, OutlivesTheTextItWasGivenAndSurvivesMoves) {
  std::string text = std::string(kConfig);
  Document doc = Document::load(text);
  text.assign(text.size(), '#');  // the caller's copy changes; the document's does not
  Node port = doc.root()["server"]["port"];
  Document moved = std::move(doc);
  EXPECT_EQ(port.as<int>(), 8080);  // a node taken before the move stays valid
  EXPECT_FALSE(doc.root());         // NOLINT: the moved-from document is empty
  Document assigned = Document::load("x: 1\n");
  // The target already holds a document of its own, so this also covers replacing one that is in
  // use.
  assigned = std::move(moved);
  EXPECT_EQ(assigned.root()["server"]["hosts"][1].as<std::string>(), "beta gamma");
  // Positions still work after two moves, so what they are computed from has moved along with the
  // tree.
  EXPECT_EQ(assigned.root()["name"].position()->line, 2u);
}

TEST(DocumentOwnership, TemporaryTextIsTakenOver) {
  // The argument is a temporary that is gone when this statement ends, and the value is read after
  // that.
  const Document doc = Document::load(std::string("key: ") + std::string(100, 'v') + "\n");
  EXPECT_EQ(doc.root()["key"].as<std::string>(), std::string(100, 'v'));
}

// A short text lives inside its std::string object, so it moves with it:
// the document must hold it where a move of the document cannot take it.
TEST(DocumentOwnership, ShortTextsOutliveTheCallersStringAndTheDocumentsMoves) {
  std::vector<Document> docs;
  std::vector<Node> values;
  for (int i = 0; i < 20; ++i) {
    std::string text = "k: " + std::to_string(i) + "\n";
    docs.push_back(Document::load(std::move(text)));
    // Each node is taken while later push_backs are still to come, so it has to survive every
    // reallocation of the vector that follows.
    values.push_back(docs.back().root()["k"]);
  }  // each text's string is gone, and the growing vector moved the documents
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(values[std::size_t(i)].as<int>(), i);
    EXPECT_EQ(values[std::size_t(i)].position()->column, 4u);
    EXPECT_EQ(keysOf(docs[std::size_t(i)].root()), std::vector<std::string>{"k"});
  }
}

// Resident memory in KiB, from /proc; 0 where there is no such file.
std::size_t residentKiB() {
  // The first two numbers in statm are the total and the resident size, both in pages. The result
  // below takes a page as 4 KiB.
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  if (!(statm >> pages >> resident)) return 0;
  return resident * 4;
}

TEST(DocumentOwnership, DroppedDocumentsFreeTheirMemory) {
#if defined(KESP_SANITIZED)
  GTEST_SKIP() << "the sanitizer keeps freed memory in quarantine";
#endif
  // Each document takes at least the arena's first 64 KiB chunk: kept,
  // 10,000 of them would need over 600 MiB.
  std::string text;
  for (int i = 0; i < 100; ++i)
    text += "key" + std::to_string(i) + ":\n  - item " + std::to_string(i) + "\n";
  // The document is destroyed at the end of each round, before the next is loaded. ASSERT_EQ
  // returns from this lambda only, not from the test.
  auto loadAndDrop = [&](int count) {
    for (int i = 0; i < count; ++i) {
      const Document doc = Document::load(text);
      ASSERT_EQ(doc.root().size(), 100u);
    }
  };
  // A first thousand rounds let the allocator reach its steady size before the baseline is taken.
  loadAndDrop(1000);
  const std::size_t before = residentKiB();
  if (before == 0) GTEST_SKIP() << "no /proc/self/statm";
  loadAndDrop(10000);
  const std::size_t after = residentKiB();
  // The allowance is 8 * 1024 KiB, or 8 MiB, which leaves room for ordinary movement of the heap.
  EXPECT_LT(after, before + 8 * 1024) << "resident KiB before " << before << ", after " << after;
  std::cout << "resident memory after 1,000 documents " << before << " KiB, after 11,000 " << after
            << " KiB\n";
}

TEST(DocumentFiles, LoadFileReadsAndNamesTheFileInErrors) {
  const std::string path = ::testing::TempDir() + "kesp_document_test.yaml";
  {
    // The inner scope closes the stream, so the text is on disk before the file is loaded. Binary
    // mode keeps the CR LF pairs as they are written on every platform.
    std::ofstream out(path, std::ios::binary);
    out << "a: 1\r\n'b': [\r\n";
  }
  try {
    Document::loadFile(path);
    FAIL() << "no error";
  } catch (const ParseError& e) {
    EXPECT_EQ(e.getMessage(), path + ": YAML Error at line 2, column 1");
  }
  {
    std::ofstream out(path, std::ios::binary);
    out << "a: 1\r\nb: 2\r\n";
  }
  const Document doc = Document::loadFile(path);
  EXPECT_EQ(doc.root()["b"].as<int>(), 2);
  EXPECT_THROW(Document::loadFile(path + ".missing"), FileException);
  try {
    Document::loadFile(path + ".missing");
  } catch (const FileException& e) {
    // Only the file name at the front is checked; the reason after it is left open.
    EXPECT_EQ(e.getMessage().rfind(path + ".missing: ", 0), 0u) << e.getMessage();
  }
}

}  // namespace
}  // namespace kesp::yaml
