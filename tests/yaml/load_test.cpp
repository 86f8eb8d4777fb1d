// SPDX-License-Identifier: MIT
#include "yaml/load.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "test_util.h"
#include "yaml/arena.h"
#include "yaml/element.h"
#include "yaml/error.h"

namespace kesp {
namespace {

// A small tree as text: scalars as <text>, hashes as {key: value, ...} in
// document key order, lists as [item, ...]. Only for shallow test trees.
std::string dump(const Yaml_Element* node) {
  if (node->isScalar()) return "<" + std::string(node->getText()) + ">";
  std::string out;
  if (node->isList()) {
    out = "[";
    for (const Yaml_Element* item : node->getItems()) {
      if (out.size() > 1) out += ", ";
      out += dump(item);
    }
    return out + "]";
  }
  const auto* hash = static_cast<const Yaml_Hash*>(node);
  out = "{";
  for (const std::string_view key : hash->getKeys()) {
    if (out.size() > 1) out += ", ";
    out += std::string(key) + ": " + dump(hash->get(key));
  }
  return out + "}";
}

std::string withBreaks(std::string_view text, std::string_view lineBreak) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += lineBreak;
    else out += c;
  }
  return out;
}

class LoadTest : public ::testing::Test {
 protected:
  const Yaml_Element* load(std::string_view text, std::string_view tag = "") {
    return loadYaml(tag, text, arena_);
  }
  Arena arena_;
};

TEST_F(LoadTest, DocumentsAndTheirTrees) {
  struct Case {
    std::string_view text;
    std::string_view tree;
  };
  const Case cases[] = {
      {"", "<>"},
      {"# nothing\n", "<>"},
      {"--- !KESP\na: 1\n", "{a: <1>}"},
      {"a: 1\n- b\n", "{a: <1>, : <b>}"},
      {"- a\nb: c\n", "[<a>, <c>]"},
      {"- name: a\n  size: 3\n- name: b\n", "[{name: <a>, size: <3>}, {name: <b>}]"},
      {"a:\n  - x\n  - y\nb:\n", "{a: [<x>, <y>], b: <>}"},
      {"|\nany: text\n", "<any: text\n>"},
      {"a: 'x: y'\n", "{a: <'x: y'>}"},
      {"at: 12:30\n", "{at: {12: <30>}}"},
      {"a:\n  b: 1\n  c:\n    - x\n    - - y\n    - k: v\n      l: w\n  d: 2\ne: |\n  t\n",
       "{a: {b: <1>, c: [<x>, <- y>, {k: <v>, l: <w>}], d: <2>}, e: <  t\n>}"},
      {"- a\n-\n  - b\n  - c\n- d\n", "[<a>, [<b>, <c>], <d>]"},
  };
  for (const Case& c : cases) {
    for (const std::string_view lineBreak : {"\n", "\r\n", "\r"}) {
      const std::string text = withBreaks(c.text, lineBreak);
      SCOPED_TRACE(testing::PrintToString(text));
      EXPECT_EQ(dump(load(text)), withBreaks(c.tree, lineBreak));
    }
  }
}

TEST_F(LoadTest, RepeatedKeyKeepsTheLaterChild) {
  const Yaml_Element* root = load("a: 1\na: 2\n");
  ASSERT_TRUE(root->isHash());
  const auto* hash = static_cast<const Yaml_Hash*>(root);
  EXPECT_EQ(hash->getMap().count(), 1u);
  ASSERT_EQ(hash->getKeys().size(), 2u);
  EXPECT_EQ(hash->getKeys()[0], "a");
  EXPECT_EQ(hash->getKeys()[1], "a");
  EXPECT_FALSE(hash->keysComplete());
  EXPECT_EQ(hash->get("a")->getText(), "2");
}

TEST_F(LoadTest, KeyOrderAndTableOrderDiffer) {
  const auto* hash = static_cast<const Yaml_Hash*>(load("name: 1\ntype: 2\nid: 3\n"));
  ASSERT_TRUE(hash->isHash());
  std::vector<std::string_view> document(hash->getKeys().begin(), hash->getKeys().end());
  EXPECT_EQ(document, (std::vector<std::string_view>{"name", "type", "id"}));
  std::vector<std::string_view> table;
  hash->getMap().forEach([&](std::string_view key, const Yaml_Element*) {
    table.push_back(key);
    return true;
  });
  EXPECT_EQ(table, (std::vector<std::string_view>{"type", "name", "id"}));
  EXPECT_TRUE(hash->keysComplete());
}

TEST_F(LoadTest, KeysAndTextsAreViewsIntoTheText) {
  const std::string text = "key: \"quoted\\tvalue\"\n";
  const Yaml_Element* root = load(text);
  const std::string_view key = static_cast<const Yaml_Hash*>(root)->getKeys()[0];
  const std::string_view value = root->get("key")->getText();
  EXPECT_EQ(key.data(), text.data());
  EXPECT_EQ(value.data(), text.data() + 5);
  EXPECT_EQ(value, "\"quoted\\tvalue\"");
  EXPECT_EQ(root->get("key")->getString(), "quoted\tvalue");
}

TEST_F(LoadTest, RecordsShareTheirKeysOnlyWhenAsked) {
  const std::string text =
      "- id: 1\n  name: a\n- id: 2\n  name: b\n- name: c\n  id: 3\n- name: d\n  id: 4\n"
      "- id: 5\n  id: 6\n";
  const auto keysOf = [](const Yaml_Element* list, std::size_t i) {
    return static_cast<const Yaml_Hash*>(list->getItems()[i])->getKeys();
  };
  const Yaml_Element* plain = load(text);
  const Yaml_Element* shared = loadYaml("", text, arena_, {.shareKeys = true});
  EXPECT_EQ(dump(shared), dump(plain));
  // Each plain key views its own place; a shared one its first record's,
  // until a record's keys differ (another order, a repeated key).
  EXPECT_EQ(keysOf(plain, 1)[0].data(), text.data() + text.find("id: 2"));
  EXPECT_EQ(keysOf(shared, 1).data(), keysOf(shared, 0).data());
  EXPECT_EQ(keysOf(shared, 2)[0].data(), text.data() + text.find("name: c"));
  EXPECT_EQ(keysOf(shared, 3).data(), keysOf(shared, 2).data());
  EXPECT_EQ(keysOf(shared, 4)[1].data(), text.data() + text.find("id: 6"));
  for (std::size_t i = 0; i < 5; ++i) {
    const auto* hash = static_cast<const Yaml_Hash*>(shared->getItems()[i]);
    EXPECT_EQ(hash->keysComplete(), i < 4);
    EXPECT_EQ(hash->get("id")->getText(), std::to_string(i + 1 + (i == 4)));
  }

  // Hashes nested in records, and texts where no record repeats another.
  for (const std::string_view other : {
           "- a: 1\n  b:\n    x: 1\n    y: 2\n- a: 2\n  b:\n    x: 3\n    y: 4\n",
           "a:\n  b: 1\nc:\n  b: 2\nd:\n  - b: 3\n  - b: 4\n    e: 5\n  - {}\n",
           "- x: 1\n-\n  - x: 2\n  - x: 3\n- x: 4\n",
       }) {
    SCOPED_TRACE(testing::PrintToString(other));
    EXPECT_EQ(dump(loadYaml("", other, arena_, {.shareKeys = true})), dump(load(other)));
  }
}

TEST_F(LoadTest, Failures) {
  struct Case {
    std::string_view tag;
    std::string_view text;
    std::string_view message;
  };
  const Case cases[] = {
      {"KESP", "", yaml_messages::kType},
      {"VOLP", "--- !KESP\na: 1\n", yaml_messages::kType},
      {"", "--- !\n", yaml_messages::kInitialization},
      {"", "|x\n", yaml_messages::kInitialization},
      {"", "'quoted': 1\n", yaml_messages::kSyntax},
      {"", "a:\n  b:\n    - x\n      y\n", yaml_messages::kSyntax},
      {"", "a:\n    b: 1\n  c: 2\n  d: 3\n", yaml_messages::kSyntax},
      {"", "- a\n- b\n- c\n  d\n", yaml_messages::kSyntax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    expectThrowMessage<Yaml_Error>([&] { load(c.text, c.tag); }, c.message);
  }
  // The expected tag is accepted with and without its being required.
  EXPECT_TRUE(load("--- !KESP\na: 1\n", "KESP")->isHash());
  EXPECT_TRUE(load("--- !KESP\na: 1\n")->isHash());
}

TEST_F(LoadTest, LongFlatLists) {
  constexpr int kItems = 100000;
  std::string text;
  for (int i = 0; i < kItems; ++i) text += "- " + std::to_string(i) + "\n";
  const Yaml_Element* root = load(text);
  ASSERT_TRUE(root->isList());
  ASSERT_EQ(root->getItems().size(), static_cast<std::size_t>(kItems));
  EXPECT_EQ(root->at(0)->getInt(), 0);
  EXPECT_EQ(root->at(kItems - 1)->getInt(), kItems - 1);
}

// Follows the single key "a" down from root through `depth` hashes and
// expects the scalar "x" at the bottom. A loop: the tree is far too deep to
// walk recursively.
void expectChainOfA(const Yaml_Element* node, std::size_t depth) {
  for (std::size_t level = 0; level < depth; ++level) {
    ASSERT_TRUE(node->isHash()) << "level " << level;
    const auto* hash = static_cast<const Yaml_Hash*>(node);
    ASSERT_EQ(hash->getKeys().size(), 1u) << "level " << level;
    ASSERT_EQ(hash->getKeys()[0], "a") << "level " << level;
    node = hash->get("a");
    ASSERT_NE(node, nullptr);
  }
  ASSERT_TRUE(node->isScalar());
  EXPECT_EQ(node->getText(), "x");
}

// Indentation of the given width in the fewest bytes: tabs, then spaces.
void appendIndent(std::string& text, std::size_t width) {
  text.append(width / 256, '\t');
  text.append(width % 256, ' ');
}

TEST(LoadDepth, AMillionCompactKeysOnOneLine) {
  constexpr std::size_t kDepth = 1000000;
  std::string text;
  text.reserve(3 * kDepth + 2);
  for (std::size_t i = 0; i < kDepth; ++i) text += "a: ";
  text += "x\n";
  Arena arena;
  expectChainOfA(loadYaml("", text, arena), kDepth);
}

TEST(LoadDepth, AMillionLevelsOverAThousandLinesOfIncreasingIndentation) {
  // Each line holds 1,000 compact keys and ends in a bare "a:", so the next,
  // deeper line opens a nested block below it.
  constexpr std::size_t kLines = 1000;
  constexpr std::size_t kKeysPerLine = 1000;
  std::string text;
  for (std::size_t line = 0; line < kLines; ++line) {
    appendIndent(text, line * 3 * kKeysPerLine);
    for (std::size_t k = 1; k < kKeysPerLine; ++k) text += "a: ";
    text += line + 1 < kLines ? "a:\n" : "a: x\n";
  }
  Arena arena;
  expectChainOfA(loadYaml("", text, arena), kLines * kKeysPerLine);
}

TEST(LoadDepth, AHundredThousandLinesEachOneLevelDeeper) {
  // Every level on its own line, each line one column deeper than the last.
  // The text grows with the square of the depth (about 32 MB here), which is
  // what keeps this form shallower than the compact ones.
  constexpr std::size_t kDepth = 100000;
  std::string text;
  for (std::size_t level = 0; level < kDepth; ++level) {
    appendIndent(text, level);
    text += level + 1 < kDepth ? "a:\n" : "a: x\n";
  }
  Arena arena;
  expectChainOfA(loadYaml("", text, arena), kDepth);
}

}  // namespace
}  // namespace kesp
