// SPDX-License-Identifier: MIT
#include "check/code_lint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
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

// What nearestName answers, written plainly: every candidate's whole
// distance (a transposition of neighbours counts as one edit), the first of
// the nearest, if near enough.
std::string_view plainNearest(std::string_view name,
                              const std::vector<std::string_view>& candidates) {
  const auto distance = [](std::string_view a, std::string_view b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
      for (std::size_t j = 1; j <= b.size(); ++j) {
        d[i][j] = std::min(
            {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
        if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
          d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
      }
    }
    return d[a.size()][b.size()];
  };
  if (name.size() > 64) return {};
  std::string_view best;
  std::size_t bestDistance = 0;
  for (std::string_view candidate : candidates) {
    if (candidate.size() > name.size() + 2 || name.size() > candidate.size() + 2) continue;
    const std::size_t d = distance(name, candidate);
    if (d != 0 && (best.empty() || d < bestDistance)) {
      best = candidate;
      bestDistance = d;
    }
  }
  return bestDistance <= (name.size() >= 6 ? 2u : 1u) ? best : std::string_view{};
}

// nearestName and the index against the plain comparison with every
// candidate, on names over a few letters, so that many are within two edits
// (transpositions, changed and dropped letters, repeated candidates) and
// ties are common.
TEST(NearestName, TheIndexAnswersAsComparingWithEveryCandidate) {
  std::mt19937 random(17);
  const auto draw = [&](std::size_t longest) {
    std::string text(1 + random() % longest, 'a');
    for (char& c : text) c = "abcd"[random() % 4];
    return text;
  };
  std::size_t suggested = 0;
  for (int round = 0; round < 60; ++round) {
    std::vector<std::string> owned;
    for (int i = 0; i < 40; ++i) owned.push_back(draw(9));
    owned.push_back(std::string(70, 'a'));  // longer than any name it could answer
    owned.push_back(owned[random() % 40]);  // a repeat
    const std::vector<std::string_view> candidates(owned.begin(), owned.end());
    const NearestNames index(candidates);
    for (int q = 0; q < 200; ++q) {
      std::string name = q % 2 == 0 ? draw(10) : owned[random() % owned.size()];
      if (q % 2 == 1 && name.size() > 1) {
        // A slip of one or two edits away from a candidate.
        const std::size_t at = random() % (name.size() - 1);
        if (random() % 2 == 0) std::swap(name[at], name[at + 1]);
        else name[at] = "abcd"[random() % 4];
        if (random() % 2 == 0) name.erase(random() % name.size(), 1);
      }
      const std::string_view expected = plainNearest(name, candidates);
      ASSERT_EQ(nearestName(name, candidates), expected) << "round " << round << " name " << name;
      ASSERT_EQ(index.nearest(name), expected) << "round " << round << " name " << name;
      suggested += !expected.empty();
    }
  }
  EXPECT_GT(suggested, 1000u);  // slips were found, not only misses
}

// The same with longer names of few lengths, each asked for by enough names
// that its candidates are compared one by one first and indexed later (but
// for the longest, which are never indexed), and the index asked from then
// on.
TEST(NearestName, TheIndexAnswersAsComparingWithEveryCandidateBeforeAndAfterIndexing) {
  std::mt19937 random(29);
  const auto draw = [&](std::size_t length) {
    std::string text(length, 'a');
    for (char& c : text) c = "ab"[random() % 2];
    return text;
  };
  std::size_t suggested = 0;
  for (int round = 0; round < 4; ++round) {
    std::vector<std::string> owned;
    for (int i = 0; i < 300; ++i) owned.push_back(draw(14 + random() % 5));
    owned.push_back(owned[random() % 300]);  // a repeat
    const std::vector<std::string_view> candidates(owned.begin(), owned.end());
    const NearestNames index(candidates);
    for (int q = 0; q < 300; ++q) {
      std::string name = owned[random() % 300];
      // Zero, one or two slips: a swap, a changed or dropped letter.
      for (int slips = q % 3; slips > 0; --slips) {
        const std::size_t at = random() % (name.size() - 1);
        switch (random() % 3) {
          case 0: std::swap(name[at], name[at + 1]); break;
          case 1: name[at] = name[at] == 'a' ? 'b' : 'a'; break;
          default: name.erase(at, 1);
        }
      }
      const std::string_view expected = plainNearest(name, candidates);
      ASSERT_EQ(index.nearest(name), expected) << "round " << round << " name " << name;
      suggested += !expected.empty();
    }
  }
  EXPECT_GT(suggested, 600u);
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

// Each finding as "LINE severity: message", notes as "LINE note: ...", in
// the order given: a note belongs to the warning before it.
std::vector<std::string> placed(std::string_view text, const PlacedFindings& findings) {
  const Yaml_LineIndex index(text);
  std::vector<std::string> out;
  for (const Placed& f : findings) {
    out.push_back(std::to_string(index.position(index.offsetOf(f.at)).line) +
                  (f.severity == Severity::Note ? " note: " : " warning: ") + f.message);
  }
  return out;
}

// Warnings each followed by its note, as lintRepeatedKeys gives them, put
// in line order of the warnings.
std::vector<std::string> inLineOrder(const std::vector<std::string>& found) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (std::size_t i = 0; i + 1 < found.size(); i += 2) pairs.emplace_back(found[i], found[i + 1]);
  std::sort(pairs.begin(), pairs.end(),
            [](const auto& a, const auto& b) { return std::stoi(a.first) < std::stoi(b.first); });
  std::vector<std::string> ordered;
  for (const auto& [warning, note] : pairs) {
    ordered.push_back(warning);
    ordered.push_back(note);
  }
  if (found.size() % 2 == 1) ordered.push_back(found.back());
  return ordered;
}

// The warnings of one finder as "LINE: message", in line order.
template <class Find>
std::vector<std::string> sortedLines(std::string_view text, Find find) {
  std::vector<std::string> found = lines(text, find());
  std::sort(found.begin(), found.end(),
            [](const std::string& a, const std::string& b) { return std::stoi(a) < std::stoi(b); });
  return found;
}

TEST(RepeatedKeys, WarnsAtTheSecondWithANoteAtTheFirst) {
  const struct {
    const char* name;
    bool program;
    std::string_view text;
    std::vector<std::string> expected;
  } cases[] = {
      {"a forgotten '- ' between two equal calls",
       true,
       "--- !VOLP\n"
       "main:\n"
       "  - @print:\n"  // 3
       "      msg: banner\n"
       "    @print:\n"  // 5
       "      msg: line\n",
       {"5 warning: '@print' is written twice in this hash: kesp keeps only the last one",
        "3 note: the first '@print' is here"}},
      {"two methods of one name",
       true,
       "--- !VOLP\n"
       "main:\n"
       "  @greet:\n"
       "greet:\n"  // 4
       "  @print:\n"
       "    msg: old\n"
       "greet:\n"  // 7
       "  @print:\n"
       "    msg: new\n",
       {"7 warning: the method 'greet' is defined twice: kesp keeps only the last definition, "
        "so the first never runs",
        "4 note: the first 'greet' is here"}},
      {"a key three times, told once",
       true,
       "--- !VOLP\n"
       "main:\n"
       "  @print:\n"
       "    msg: a\n"  // 4
       "    msg: b\n"  // 5
       "    msg: c\n",
       {"5 warning: 'msg' is written 3 times in this hash: kesp keeps only the last one",
        "4 note: the first 'msg' is here"}},
      {"a transform's top level holds no methods only",
       false,
       "--- !KESP\n"
       "kes-head: a\n"  // 2
       "kes-foot: b\n"
       "kes-head: c\n",  // 4
       {"4 warning: 'kes-head' is written twice in this hash: kesp keeps only the last one",
        "2 note: the first 'kes-head' is here"}},
      {"inside the value that a repeat drops",
       true,
       "--- !VOLP\n"
       "main:\n"
       "  @print:\n"
       "    msg: x\n"
       "main:\n"
       "  - @print:\n"   // 6
       "    @print:\n",  // 7
       {"5 warning: the method 'main' is defined twice: kesp keeps only the last definition, "
        "so the first never runs",
        "2 note: the first 'main' is here",
        "7 warning: '@print' is written twice in this hash: kesp keeps only the last one",
        "6 note: the first '@print' is here"}},
      {"'- ' items at their key's indentation, entries of the empty key, are left to the "
       "layout check",
       true,
       "--- !VOLP\n"
       "main:\n"
       "  @b:\n"
       "b:\n"
       "- @print:\n"
       "    msg: b\n"
       "- @print:\n"
       "    msg: c\n",
       {}},
      {"equal keys in two hashes are no repeat",
       true,
       "--- !VOLP\n"
       "main:\n"
       "  - @print:\n"
       "      msg: a\n"
       "  - @print:\n"
       "      msg: b\n",
       {}},
  };
  for (const auto& c : cases) {
    const Yaml_Element* root = loadYaml(c.program ? "VOLP" : "KESP", c.text);
    EXPECT_EQ(inLineOrder(placed(c.text, lintRepeatedKeys(root, c.program))), c.expected) << c.name;
  }
}

// Past the few keys compared pairwise, the keys are sorted: a hash of many
// keys finds its repeats as a small one does, wherever they stand.
TEST(RepeatedKeys, WideHashesFindEveryRepeat) {
  for (const std::size_t width : {3u, 16u, 17u, 5000u}) {
    // Keys k0, k1, ... from line 3 on; then k0 again, and one from the
    // middle twice more.
    std::string text = "--- !VOLP\nmain:\n";
    for (std::size_t i = 0; i < width; ++i) {
      text += "  k";
      text += std::to_string(i);
      text += ": v\n";
    }
    const std::string middle = std::string("k").append(std::to_string(width / 2));
    text += "  k0: again\n  " + middle + ": again\n  " + middle + ": and again\n";
    const std::string after = std::to_string(3 + width);
    const std::vector<std::string> expected = {
        after + " warning: 'k0' is written twice in this hash: kesp keeps only the last one",
        "3 note: the first 'k0' is here",
        std::to_string(4 + width) + " warning: '" + middle +
            "' is written 3 times in this hash: kesp keeps only the last one",
        std::to_string(3 + width / 2) + " note: the first '" + middle + "' is here"};
    const std::vector<std::string> found =
        placed(text, lintRepeatedKeys(loadYaml("VOLP", text), true));
    EXPECT_EQ(inLineOrder(found), expected) << width;
  }
}

// The same call twice is the repeated key's matter, not two calls: the
// table holds one '@print', and the code check says nothing of it.
TEST(RepeatedKeys, TheSameCallTwiceIsNoSecondCall) {
  const std::string_view program =
      "--- !VOLP\n"
      "main:\n"
      "  - @print:\n"
      "      msg: banner\n"
      "    @print:\n"
      "      msg: line\n";
  const Yaml_Element* root = loadYaml("VOLP", program);
  CodeLinter linter(root, false);
  linter.lintMethods();
  EXPECT_TRUE(linter.findings().empty())
      << ::testing::PrintToString(lines(program, linter.findings()));
  EXPECT_EQ(lintRepeatedKeys(root, true).size(), 2u);
}

TEST(UnknownArguments, NamesWhatTheBuiltInTakes) {
  const struct {
    const char* name;
    std::string_view text;
    std::vector<std::string> expected;
  } cases[] = {
      {"else on if, a list and a hash alike",
       "--- !VOLP\n"
       "main:\n"
       "  - @if:\n"
       "      cond: no\n"
       "      then:\n"
       "        - @print:\n"
       "            msg: yes\n"
       "      else:\n"  // 8
       "        - @print:\n"
       "            msg: no\n"
       "  - @if:\n"
       "      cond: no\n"
       "      then:\n"  // 13: the then written as a hash keeps its own warning
       "        @print:\n"
       "          msg: yes\n"
       "      else:\n"  // 16
       "        @print:\n"
       "          msg: no\n",
       {"8: 'else' is not an argument of the built-in 'if', which takes 'cond' and 'then'; kesp "
        "ignores it",
        "13: 'then' is a hash, so it runs at once, whatever the condition (a recursion never "
        "ends); write it as a list: each step a '- ' item",
        "16: 'else' is not an argument of the built-in 'if', which takes 'cond' and 'then'; kesp "
        "runs it all the same, before the call, and drops its result"}},
      {"near names are suggested",
       "--- !VOLP\n"
       "main:\n"
       "  - @print:\n"
       "      mgs: hello\n"  // 4
       "  - @add:\n"
       "      lsh: 1\n"  // 6
       "      rhs: 2\n"
       "  - @nequal:\n"
       "      lhs: 1\n"
       "      right: 2\n",  // 10
       {"4: 'mgs' is not an argument of the built-in 'print', which takes 'msg'; kesp ignores "
        "it; did you mean 'msg'?",
        "6: 'lsh' is not an argument of the built-in 'add', which takes 'lhs' and 'rhs'; kesp "
        "ignores it; did you mean 'lhs'?",
        "10: 'right' is not an argument of the built-in 'nequal', which takes 'lhs' and 'rhs'; "
        "kesp ignores it"}},
      {"written twice: told at the one kept",
       "--- !VOLP\n"
       "main:\n"
       "  @print:\n"
       "    msg: a\n"
       "    mgs: b\n"
       "    mgs: c\n",  // 6
       {"6: 'mgs' is not an argument of the built-in 'print', which takes 'msg'; kesp ignores "
        "it; did you mean 'msg'?"}},
      {"a method print of the program's own is no built-in",
       "--- !VOLP\n"
       "main:\n"
       "  @print:\n"
       "    text: a\n"
       "print:\n"
       "  @add:\n"
       "    lhs: @text\n"
       "    rhs: 1\n",
       {}},
      {"nor is one defined inside a method, where calls below it find it",
       "--- !VOLP\n"
       "main:\n"
       "  @run:\n"
       "  print:\n"
       "    @nequal:\n"
       "      lhs: @text\n"
       "      rhs: 1\n"
       "run:\n"
       "  @print:\n"
       "    text: a\n",
       {}},
      {"what the branch of if may read among if's arguments",
       "--- !VOLP\n"
       "main:\n"
       "  - @if:\n"
       "      cond: 1\n"
       "      then:\n"
       "        - @print:\n"
       "      msg: read by print in the branch\n"
       "  - @if:\n"
       "      cond: 1\n"
       "      then:\n"
       "        - @show:\n"
       "      shown: read by a method the branch calls\n"
       "      unread: nothing reads it\n"  // 13
       "show:\n"
       "  @print:\n"
       "    msg: @shown\n",
       {"13: 'unread' is not an argument of the built-in 'if', which takes 'cond' and 'then'; "
        "kesp ignores it"}},
  };
  for (const auto& c : cases) {
    const Yaml_Element* root = loadYaml("VOLP", c.text);
    CodeLinter linter(root, false);
    linter.lintMethods();
    EXPECT_EQ(sortedLines(c.text, [&] { return linter.findings(); }), c.expected) << c.name;
  }
}

// In a transform, a key of a hash transform is a template for a source key,
// not a method: an entry "print" hides no built-in.
TEST(UnknownArguments, AnEntryOfAHashTransformIsNoMethod) {
  const std::string_view transform =
      "--- !KESP\n"
      "kes-hash:\n"
      "  print:\n"
      "    - @kes-value:\n"
      "  kes-item:\n"
      "    - @print:\n"
      "        mgs: x\n";  // 7
  const Yaml_Element* root = loadYaml("KESP", transform);
  CodeLinter linter(root, true);
  linter.lintCode(root->get("kes-hash")->get("kes-item"));
  const std::vector<std::string> found = lines(transform, linter.findings());
  ASSERT_EQ(found.size(), 1u) << ::testing::PrintToString(found);
  EXPECT_TRUE(found[0].starts_with("7: 'mgs' is not an argument of the built-in 'print'"))
      << found[0];
}

}  // namespace
}  // namespace kesp::check
