// SPDX-License-Identifier: MIT
#include "check/code_lint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "yaml/load.h"
#include "yaml/position.h"

namespace kesp::check {
namespace {

TEST(NearestName, SuggestsOnlyLikelySlips) {
  const std::vector<std::string_view> names = {"kes-head", "kes-foot", "kes-item", "name", "code"};
  const struct {
    const char* name;
    const char* expected;
  } cases[] = {
      {"kes-fot", "kes-foot"},   // a letter left out
      {"kes-haed", "kes-head"},  // two letters swapped count as one edit
      {"kes-itme", "kes-item"},
      {"nmae", "name"},
      {"kes-head", ""},  // the name itself is no slip
      {"zzz", ""},       // nothing near
      {"cod", "code"},
      {"kes-frobnicate", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(nearestName(c.name, names), c.expected) << c.name;
}

std::vector<std::string> lines(std::string_view text, const PlacedFindings& findings) {
  const Yaml_LineIndex index(text);
  std::vector<std::string> out;
  for (const Placed& f : findings) {
    out.push_back(std::to_string(index.position(index.offsetOf(f.at)).line) + ": " + f.message);
  }
  return out;
}

TEST(KesNames, WarnsOnlyForNamesNothingGivesAMeaning) {
  const std::string_view transform =
      "--- !KESP\n"
      "kes-haed: x\n"           // 2: misspelled
      "kes-foot: y\n"           // reserved
      "kes-helper:\n"           // a method the transform calls below
      "  @print:\n"
      "    msg: m\n"
      "kes-hash:\n"
      "  kes-mine: z\n"         // 8: a key of the source
      "  kes-item:\n"
      "    - @kes-helper:\n"
      "    - @kes-valeu:\n";    // 11: no directive, no method
  const std::string_view source = "kes-mine: 1\n";
  const Yaml_Element* t = loadYaml("KESP", transform);
  const Yaml_Element* s = loadYaml("", source);
  const std::vector<std::string> found = lines(transform, lintKesNames(t, s));
  ASSERT_EQ(found.size(), 2u) << ::testing::PrintToString(found);
  EXPECT_EQ(found[0], "2: 'kes-haed' is neither a reserved key nor a directive; did you mean 'kes-head'?");
  EXPECT_EQ(found[1], "11: '@kes-valeu' calls no directive; did you mean '@kes-value'?");
}

TEST(CodeLinter, FindsCallsThatNeverRunAndValuesThatLookLikeCalls) {
  const std::string_view program =
      "--- !VOLP\n"
      "main:\n"
      "  - @greet\n"              // 3: a value that reads a variable, mid-sequence
      "  - @print:\n"
      "      msg: a\n"
      "    @add:\n"               // 6: second call in one hash (table order decides)
      "      lhs: 1\n"
      "  - @if:\n"
      "      cond: 1\n"
      "      then:\n"             // 10: a branch written as a hash
      "        @greet:\n"
      "  - @n\n"                  // 12: last item: a result, fine
      "greet:\n"
      "  @print:\n"
      "    msg: hi\n";
  const Yaml_Element* root = loadYaml("VOLP", program);
  CodeLinter linter(root, false);
  linter.lintMethods();
  std::vector<std::string> found = lines(program, linter.findings());
  std::sort(found.begin(), found.end());
  ASSERT_EQ(found.size(), 3u) << ::testing::PrintToString(found);
  EXPECT_TRUE(found[0].starts_with("10: 'then' is a hash")) << found[0];
  EXPECT_TRUE(found[1].starts_with("3: '@greet' only reads a variable")) << found[1];
  EXPECT_NE(found[2].find("a second call in one hash"), std::string::npos) << found[2];
}

TEST(CodeLinter, AnIfDefinedByTheProgramIsNotTheBuiltIn) {
  const std::string_view program =
      "--- !VOLP\n"
      "main:\n"
      "  @if:\n"
      "    then:\n"
      "      @print:\n"
      "        msg: x\n"
      "if:\n"
      "  @print:\n"
      "    msg: @then\n";
  CodeLinter linter(loadYaml("VOLP", program), false);
  linter.lintMethods();
  EXPECT_TRUE(linter.findings().empty());
}

TEST(CodeLinter, ScalarTemplatesWarnOnlyForCallableNames) {
  const std::string_view transform = "--- !KESP\nkes-list:\n  - '@Override'\n  - '@kes-value'\n  - '@x y'\n";
  const Yaml_Element* root = loadYaml("KESP", transform);
  CodeLinter linter(root, true);
  for (const Yaml_Element* item : root->get("kes-list")->getItems()) linter.lintScalarTemplate(item);
  const std::vector<std::string> found = lines(transform, linter.findings());
  ASSERT_EQ(found.size(), 1u) << ::testing::PrintToString(found);
  EXPECT_TRUE(found[0].starts_with("4: '@kes-value' is written as text")) << found[0];
}

}  // namespace
}  // namespace kesp::check
