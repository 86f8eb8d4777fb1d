// SPDX-License-Identifier: MIT
#include "check/layout_lint.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "test_util.h"
#include "yaml/load.h"
#include "yaml/position.h"

namespace kesp::check {
namespace {

struct Case {
  const char* text;  // a transform, or a program when it begins with "--- !VOLP"
  const char* at;    // "LINE:COL" of the one warning, or "" for none
  const char* hint;  // a piece of its message
};

TEST(LintLayout, TellsWhyALineIsReadAtAnotherLevel) {
  const Case cases[] = {
      // '- ' items read as entries with the empty key, and why.
      {"--- !KESP\nkes-hash:\n  a:\n  - x\n", "4:3", "indentation of 'a' above"},
      {"--- !KESP\nkes-hash:\n  a:\n\t- x\n  - y\n", "5:3", "indented with a tab"},
      {"--- !KESP\nkes-hash:\n\ta:\n\t- x\n", "4:2", "indentation of 'a' above"},
      {"--- !KESP\nkes-hash:\n  a:\n    - x\n  - y\n", "5:3", "less indented than the item above"},
      {"--- !KESP\nkes-hash:\n\ta:\n\t\t- x\n\t- y\n", "5:2", "less indented than the item above"},
      {"--- !KESP\nkes-hash:\n  a: x\n  - y\n", "4:3", "among the keys of a hash"},
      {"--- !VOLP\nmain:\n  @print:\n    msg: a\n  - @print:\n", "5:3", "among the keys"},
      // The first of a hash only: the items after it are the same slip.
      {"--- !KESP\nkes-hash:\n  a:\n  - x\n  - y\n", "4:3", "entry with the empty key"},
      // kes-item read nowhere, beside the transform it belongs in.
      {"--- !KESP\nkes-list: x\nkes-item: y\n", "3:1", "beside 'kes-list'"},
      {"--- !KESP\nkes-hash:\n  a: x\n  kes-item: y\nkes-item: z\n", "5:1", "beside 'kes-hash'"},
      {"--- !KESP\nkes-hash:\n  a:\n    kes-list:\n      kes-item: x\n    kes-item: y\n", "6:5",
       "beside 'kes-list'"},
      // Left to the run: kes-list lacks kes-item, and fails where it matters.
      {"--- !KESP\nkes-list:\n  kes-head: x\nkes-item: y\n", "", ""},
      // kes-item where kesp reads it, and a per-key entry of that name.
      {"--- !KESP\nkes-list:\n  kes-item: x\n", "", ""},
      {"--- !KESP\nkes-hash:\n  kes-item:\n    kes-hash:\n      kes-item: x\n", "", ""},
      {"--- !KESP\nkes-hash:\n  kes-item: x\n  a:\n    - y\n", "", ""},
      // kes-item as a method's argument name is no transform's.
      {"--- !VOLP\nmain:\n  - @f:\n      kes-item: x\n      kes-list: y\n", "", ""},
  };
  for (const Case& c : cases) {
    // CR LF line breaks place every warning where LF ones do.
    for (const bool crlf : {false, true}) {
      const std::string text = crlf ? withCrLf(c.text) : std::string(c.text);
      SCOPED_TRACE(text);
      const bool transform = !text.starts_with("--- !VOLP");
      const Yaml_Element* root = loadYaml(transform ? "KESP" : "VOLP", text);
      const PlacedFindings found = lintLayout(root, text, transform);
      if (*c.at == '\0') {
        EXPECT_TRUE(found.empty()) << found.front().message;
        continue;
      }
      ASSERT_EQ(found.size(), 1u);
      const Yaml_Position p =
          Yaml_LineIndex(text).position(std::size_t(found[0].at.data() - text.data()));
      EXPECT_EQ(std::to_string(p.line) + ":" + std::to_string(p.column), c.at) << found[0].message;
      EXPECT_NE(found[0].message.find(c.hint), std::string::npos) << found[0].message;
      EXPECT_EQ(found[0].warningClass, "indentation");
    }
  }
}

TEST(ArgumentBesideCall, FindsTheKeyBesideACallWithoutIt) {
  const std::string_view text =
      "--- !VOLP\nmain:\n  - @print:\n    msg: a\n  - @print:\n      msg: b\n    msg: c\n";
  const Yaml_Element* items = loadYaml("VOLP", text)->get("main");
  std::string_view call;
  // Nothing under the call: the key beside it was meant there.
  EXPECT_EQ(argumentBesideCall(items->at(0), "msg", call), "msg");
  EXPECT_EQ(call, "@print");
  // The call has the argument: the key beside it is a method of its own.
  EXPECT_EQ(argumentBesideCall(items->at(1), "msg", call).data(), nullptr);
  EXPECT_EQ(argumentBesideCall(items->at(0), "who", call).data(), nullptr);
}

TEST(ArgumentAfterCall, FindsTheKeyTheListDroppedAfterTheCall) {
  // Each program's main: a call, then a line at the items' indentation.
  struct Case {
    const char* text;
    const char* found;  // the key found, or "" for none
  };
  const Case cases[] = {
      {"--- !VOLP\nmain:\n  - @print:\n  msg: hi\n", "msg"},
      {"--- !VOLP\nmain:\n  - @print:\n  msg:   hi\n", "msg"},
      {"--- !VOLP\r\nmain:\r\n  - @print:\r\n  msg: hi\r\n", "msg"},
      // Another key, an item of its own, or no item after the call.
      {"--- !VOLP\nmain:\n  - @print:\n  text: hi\n", ""},
      {"--- !VOLP\nmain:\n  - @print:\n  - msg\n", ""},
      {"--- !VOLP\nmain:\n  - @print:\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string_view text = c.text;
    const Yaml_Element* root = loadYaml("VOLP", text);
    std::string_view call;
    const std::string_view found =
        argumentAfterCall(root, text, root->get("main")->at(0), "msg", call);
    EXPECT_EQ(found, c.found);
    if (*c.found != '\0') {
      EXPECT_EQ(call, "@print");
      EXPECT_EQ(text.substr(std::size_t(found.data() - text.data()) - 2, 2), "  ");
    }
  }
}

}  // namespace
}  // namespace kesp::check
