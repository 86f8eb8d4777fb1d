// SPDX-License-Identifier: MIT
// Node::as<T> and value_or over every type they take: each integer width
// with its range, float beside double, string_view as a view of the
// document's own text; equality of nodes, printing them, and the empty
// document.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "yaml/document.h"

namespace kesp::yaml {
namespace {

// "v: TEXT" converted to T: the value printed, or the DataError's message.
template <class T>
std::string convert(const std::string& text) {
  const Document doc = Document::load("v: " + text + "\n");
  try {
    const T value = doc.root()["v"].as<T>();
    // One-byte integers go through int so they come back as digits: -128 gives "-128", not a
    // character.
    if constexpr (std::is_same_v<T, signed char> || std::is_same_v<T, unsigned char>)
      return std::to_string(int(value));
    else if constexpr (std::is_same_v<T, std::string_view>) return std::string(value);
    else if constexpr (std::is_same_v<T, bool>) return value ? "true" : "false";
    else if constexpr (std::is_floating_point_v<T>) {
      // A stream prints up to six significant digits and drops trailing zeros, so 1.5 gives "1.5"
      // and 3.4e38 gives "3.4e+38". std::to_string would write fixed decimals, such as "1.500000".
      std::ostringstream out;
      out << value;
      return out.str();
    } else return std::to_string(value);
  } catch (const DataError& e) {
    // The message becomes the result, so refusals sit in the same tables as successes. An
    // exception of another type is not caught here and fails the test that made the call.
    return e.getMessage();
  }
}

struct Case {
  const char* type;
  // A plain function pointer lets instantiations of convert for different types share one table.
  // The type string beside it is only a label for failure output and has to be kept in step by
  // hand.
  std::string (*convert)(const std::string&);
  std::string text;
  std::string expected;
};

TEST(NodeConversions, EveryIntegerWidthWithItsRange) {
  // Values sit on both sides of a limit where it matters: int8 takes 127 and refuses 128, uint8
  // takes 255 and refuses 256. An unsigned type refuses "-1" but takes "-0" as 0. Quoted text
  // converts too: '0o17' is 1 * 8 + 7 = 15, while the quotes around ' 1' keep its leading space,
  // which is refused. Messages name the width, so short reports int16.
  const std::vector<Case> cases = {
      {"int8_t", convert<std::int8_t>, "-128", "-128"},
      {"int8_t", convert<std::int8_t>, "127", "127"},
      {"int8_t", convert<std::int8_t>, "128", "/v: '128' is not an int8 (line 1, column 4)"},
      {"int8_t", convert<std::int8_t>, "-129", "/v: '-129' is not an int8 (line 1, column 4)"},
      {"uint8_t", convert<std::uint8_t>, "255", "255"},
      {"uint8_t", convert<std::uint8_t>, "0xff", "255"},
      {"uint8_t", convert<std::uint8_t>, "256", "/v: '256' is not a uint8 (line 1, column 4)"},
      {"uint8_t", convert<std::uint8_t>, "-1", "/v: '-1' is not a uint8 (line 1, column 4)"},
      {"short", convert<short>, "-32768", "-32768"},
      {"short", convert<short>, "32768", "/v: '32768' is not an int16 (line 1, column 4)"},
      {"uint16_t", convert<std::uint16_t>, "65535", "65535"},
      {"uint16_t", convert<std::uint16_t>, "70000",
       "/v: '70000' is not a uint16 (line 1, column 4)"},
      {"unsigned short", convert<unsigned short>, "0b101", "5"},
      {"int", convert<int>, "2147483648", "/v: '2147483648' is not an int32 (line 1, column 4)"},
      {"long", convert<long>, "-9223372036854775808", "-9223372036854775808"},
      {"long long", convert<long long>, "-9223372036854775808", "-9223372036854775808"},
      {"long long", convert<long long>, "9223372036854775808",
       "/v: '9223372036854775808' is not an int64 (line 1, column 4)"},
      {"long long", convert<long long>, "12abc", "/v: '12abc' is not an int64 (line 1, column 4)"},
      {"unsigned long long", convert<unsigned long long>, "18446744073709551615",
       "18446744073709551615"},
      {"unsigned long long", convert<unsigned long long>, "-0", "0"},
      {"unsigned long long", convert<unsigned long long>, "18446744073709551616",
       "/v: '18446744073709551616' is not a uint64 (line 1, column 4)"},
      {"unsigned long", convert<unsigned long>, "'0o17'", "15"},
      {"int16_t", convert<std::int16_t>, "' 1'", "/v: ' 1' is not an int16 (line 1, column 4)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.convert(c.text), c.expected) << c.type << " from " << c.text;
}

TEST(NodeConversions, FloatsBoolsAndStrings) {
  // The largest float is about 3.4e38, so 1e39 is refused as a float in either sign, yet fits a
  // double. A string_view needs its value to stand as contiguous bytes in the document: 'in
  // quotes' does, but the doubled quote in 'it''s' and the escape in "a\tb" stand for one
  // character written as two, so both are refused.
  const std::vector<Case> cases = {
      {"float", convert<float>, "1.5", "1.5"},
      {"float", convert<float>, "-2e3", "-2000"},
      {"float", convert<float>, ".inf", "inf"},
      {"float", convert<float>, "3.4e38", "3.4e+38"},
      {"float", convert<float>, "1e39", "/v: '1e39' is not a float (line 1, column 4)"},
      {"float", convert<float>, "-1e39", "/v: '-1e39' is not a float (line 1, column 4)"},
      {"float", convert<float>, "one", "/v: 'one' is not a float (line 1, column 4)"},
      {"double", convert<double>, "1e39", "1e+39"},
      {"bool", convert<bool>, "Yes", "true"},
      {"string_view", convert<std::string_view>, "plain text", "plain text"},
      {"string_view", convert<std::string_view>, "'in quotes'", "in quotes"},
      {"string_view", convert<std::string_view>, "\"double\"", "double"},
      {"string_view", convert<std::string_view>, "''", ""},
      {"string_view", convert<std::string_view>, "'it''s'",
       "/v: ''it''s'' is not a string_view: its value is not in the text as it is (line 1, "
       "column 4)"},
      {"string_view", convert<std::string_view>, "\"a\\tb\"",
       "/v: '\"a\\tb\"' is not a string_view: its value is not in the text as it is (line 1, "
       "column 4)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.convert(c.text), c.expected) << c.type << " from " << c.text;
  // NaN is tested by isnan because it compares unequal even to itself.
  const Document nan = Document::load("v: .nan\n");
  EXPECT_TRUE(std::isnan(nan.root()["v"].as<float>()));
}

TEST(NodeConversions, AViewPointsIntoTheDocumentsTextAndLivesWithIt) {
  // Both are declared outside the block so that they outlive doc; the checks after the block read
  // the view once doc is destroyed.
  std::string_view view;
  Document kept;
  {
    Document doc = Document::load("a: 'quoted'\nb: plain\n");
    view = doc.root()["a"].as<std::string_view>();
    const std::string_view text = doc.text();
    // Both ends are checked against the text's bounds, so a view of a separate buffer would fail
    // here.
    EXPECT_GE(view.data(), text.data());
    EXPECT_LE(view.data() + view.size(), text.data() + text.size());
    kept = std::move(doc);  // the text moves with the document, not copied
  }
  EXPECT_EQ(view, "quoted");
  // The letter a, the colon, the space and the opening quote take offsets 0 to 3, so the view
  // starts at 4. Comparing pointers, not contents, shows that the move kept the same buffer.
  EXPECT_EQ(view.data(), kept.text().data() + 4);  // after "a: '"
  EXPECT_EQ(kept.root()["b"].as<std::string_view>(), "plain");
  // The root is a hash and has no single text to view.
  EXPECT_THROW(kept.root().as<std::string_view>(), DataError);
}

TEST(NodeConversions, ValueOrTakesEveryTypeAndGivesAStringForALiteral) {
  const Document doc = Document::load("n: 300\ne:\ns: text\n");
  const Node root = doc.root();
  // 300 is above 255 but fits sixteen bits, so the stored value wins over the fallback.
  EXPECT_EQ(root["n"].value_or(std::uint16_t{7}), 300);
  EXPECT_EQ(root.find("none").value_or(std::int8_t{-3}), -3);
  // The key e exists but has no value, and gets the fallback just as a missing key does.
  EXPECT_EQ(root["e"].value_or(2.5f), 2.5f);
  // A value that is present but does not fit throws: 300 is beyond int8's 127. The fallback covers
  // absence only and does not hide bad data.
  EXPECT_THROW(root["n"].value_or(std::int8_t{0}), DataError);
  const auto fallback = root.find("none").value_or("none");
  // The const comes from the const auto above. What is checked is that a literal fallback yields
  // an owning std::string, not a const char*.
  static_assert(std::is_same_v<decltype(fallback), const std::string>);
  EXPECT_EQ(fallback, "none");
  EXPECT_EQ(root["s"].value_or("none"), "text");
  EXPECT_EQ(root["s"].value_or(std::string_view("x")), "text");
}

TEST(NodeEquality, SameNodeOfTheSameDocument) {
  const Document doc = Document::load("a: 1\nb: 1\nlist:\n  - 1\n");
  // Loaded from identical text, so a comparison by content or position alone would wrongly match
  // its nodes with doc's.
  const Document twin = Document::load("a: 1\nb: 1\nlist:\n  - 1\n");
  const Node root = doc.root();
  EXPECT_EQ(root["a"], root.find("a"));
  // Two routes to one node, a path and chained lookups, must compare equal; list positions count
  // from 0.
  EXPECT_EQ(root.atPath("list/0"), root["list"][0]);
  EXPECT_EQ(root, doc.root());
  EXPECT_NE(root["a"], root["b"]);            // equal text, another node
  EXPECT_NE(root["a"], twin.root()["a"]);     // the same place of another document
  EXPECT_EQ(root.find("x"), root.find("y"));  // nothing equals nothing
  EXPECT_NE(root.find("x"), root["a"]);
}

TEST(NodePrinting, ToYamlAndTheStreamWriteTheNodesLines) {
  // The second list item starts on its dash's line here, but the expected output puts the dash
  // alone and the hash below it, two spaces deeper. The header line is not printed, and the quotes
  // around 'two words' are kept.
  const Document doc = Document::load(
      "--- !T\nname: 'two words'\nlist:\n  - x\n  - k: v\n    m:\n      - 1\nn: 5\n");
  const Node root = doc.root();
  const std::vector<std::pair<Node, std::string>> cases = {
      {root, "name: 'two words'\nlist:\n  - x\n  -\n    k: v\n    m:\n      - 1\nn: 5\n"},
      {root["list"], "- x\n-\n  k: v\n  m:\n    - 1\n"},
      {root["name"], "'two words'\n"},
      {root.find("none"), ""},
  };
  // Each node is printed both ways against one expected text, so the two cannot drift apart. A
  // node that was not found prints nothing.
  for (const auto& [node, expected] : cases) {
    EXPECT_EQ(node.toYaml(), expected) << node.path();
    std::ostringstream out;
    out << node;
    EXPECT_EQ(out.str(), expected) << node.path();
  }
  // What it prints loads back to the same values.
  const Document back = Document::load(root.toYaml());
  // The path takes the second list item, then its key m, then the first item there, so nesting
  // survives the changed layout.
  EXPECT_EQ(back.root().atPath("list/1/m/0").as<int>(), 1);
  EXPECT_EQ(back.root()["name"].as<std::string>(), "two words");
}

TEST(DocumentEmpty, DefaultAndMovedFromDocumentsAreEmpty) {
  Document empty;
  EXPECT_FALSE(empty.root());
  EXPECT_EQ(empty.text(), "");
  // An empty document's root acts like a node that was not found: it tests false and gives the
  // fallback.
  EXPECT_EQ(empty.root().value_or(4), 4);
  Document loaded = Document::load("a: 1\n");
  empty = std::move(loaded);
  EXPECT_EQ(empty.root()["a"].as<int>(), 1);
  EXPECT_FALSE(loaded.root());  // NOLINT(bugprone-use-after-move): the empty state is the contract
  // This covers the move constructor, where the step above covered move assignment; both must
  // leave their source empty.
  Document again(std::move(empty));
  EXPECT_EQ(again.root()["a"].as<int>(), 1);
  EXPECT_FALSE(empty.root());  // NOLINT(bugprone-use-after-move)
}

}  // namespace
}  // namespace kesp::yaml
