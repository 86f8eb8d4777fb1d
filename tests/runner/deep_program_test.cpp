// SPDX-License-Identifier: MIT
// Programs that go a million levels deep, generated here rather than kept
// as files: recursion through calls, and evaluation nested inside one call's
// arguments. Both must run to their end on the driver's stack.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "runner/runner.h"
#include "runner/stack_segments.h"
#include "yaml/load.h"

namespace kesp {
namespace {

constexpr std::size_t kMillion = 1000000;

// Runs "main" of `text` on the driver's stack and hands every printed line
// to check; the lines are not kept, a million of them would only cost time.
template <class Check>
void runProgram(const std::string& text, Check&& check) {
  Arena arena;
  const Yaml_Element* root = loadYaml("", text, arena);
  runOnNextSegment([&] {
    YamlLangRunner runner(nullptr, root);
    runner.setOutput([&](std::string_view line) { check(line); });
    runner.callMethod("@main");
  });
}

TEST(DeepPrograms, CountingToAMillionCompletes) {
  // The counting program: every number is one more level of recursion, so
  // the last line is printed a million calls deep.
  const std::string text = "main:\n  @count:\n    n: 1\n"
                           "count:\n"
                           "  - @print:\n      msg: @n\n"
                           "  - @if:\n"
                           "      cond:\n        @nequal:\n          lhs: @n\n"
                           "          rhs: " + std::to_string(kMillion) + "\n"
                           "      then:\n"
                           "        - @count:\n            n:\n              @add:\n"
                           "                lhs: @n\n                rhs: 1\n";
  std::size_t count = 0;
  std::size_t wrong = 0;
  std::string expected = "0";  // counted in decimal text, without a conversion per line
  runProgram(text, [&](std::string_view line) {
    std::size_t i = expected.size();
    while (i > 0 && expected[i - 1] == '9') expected[--i] = '0';
    if (i == 0) expected.insert(expected.begin(), '1');
    else ++expected[i - 1];
    ++count;
    if (line != expected) ++wrong;
  });
  EXPECT_EQ(count, kMillion);
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(expected, std::to_string(kMillion));
}

// Each count takes more than half the evaluation depth limit: the second
// runs only if the first gave back every evaluation it took, also those
// made where callees run in their caller's frame.
TEST(DeepPrograms, ADeepCountGivesBackTheEvaluationDepthItTook) {
  constexpr std::size_t kLast = 600000;
  const std::string text = "main:\n  - @count:\n      n: 1\n  - @count:\n      n: 1\n"
                           "count:\n"
                           "  - @print:\n      msg: @n\n"
                           "  - @if:\n"
                           "      cond:\n        @nequal:\n          lhs: @n\n"
                           "          rhs: " + std::to_string(kLast) + "\n"
                           "      then:\n"
                           "        - @count:\n            n:\n              @add:\n"
                           "                lhs: @n\n                rhs: 1\n";
  std::size_t lines = 0;
  std::string last;
  runProgram(text, [&](std::string_view line) {
    ++lines;
    last = line;
  });
  EXPECT_EQ(lines, 2 * kLast);
  EXPECT_EQ(last, std::to_string(kLast));
}

TEST(DeepPrograms, VariablesOfTheOutermostCallAreReadFromTheDeepest) {
  // Every level reads "limit" and "step", bound only by main's call: each
  // read passes the whole chain of callers, and must not cost time in
  // proportion to the depth for it.
  constexpr int kDepth = 200000;
  const std::string text = "main:\n  @count:\n    n: 1\n    limit: " + std::to_string(kDepth) +
                           "\n    step: 1\n"
                           "count:\n"
                           "  - @if:\n"
                           "      cond:\n        @nequal:\n          lhs: @n\n"
                           "          rhs: @limit\n"
                           "      then:\n"
                           "        - @count:\n            n:\n              @add:\n"
                           "                lhs: @n\n                rhs: @step\n"
                           "  - @print:\n      msg: @n\n";
  std::size_t count = 0;
  std::string first;
  std::string last;
  runProgram(text, [&](std::string_view line) {
    if (count++ == 0) first = line;
    last = line;
  });
  EXPECT_EQ(count, static_cast<std::size_t>(kDepth));
  EXPECT_EQ(first, std::to_string(kDepth));  // printed on the way back up
  EXPECT_EQ(last, "1");
}

TEST(DeepPrograms, MethodsThatDefineMethodsCallEachOtherByTurns) {
  // ping and pong each define a method of their own, so neither can be
  // passed over as answering like the other: every call of a built-in,
  // defined only at the root, looks past the whole chain of callers, and
  // must not cost time in proportion to the depth for it.
  constexpr int kDepth = 200000;
  const std::string text = "main:\n  @ping:\n    n: 1\n"
                           "ping:\n"
                           "  own: x\n"
                           "  @if:\n"
                           "    cond:\n      @nequal:\n        lhs: @n\n"
                           "        rhs: " + std::to_string(kDepth) + "\n"
                           "    then:\n"
                           "      - @pong:\n          n:\n            @add:\n"
                           "              lhs: @n\n              rhs: 1\n"
                           "pong:\n"
                           "  own: y\n"
                           "  @step: {}\n"
                           "step:\n"
                           "  - @print:\n      msg: @n\n"
                           "  - @ping:\n      n: @n\n";
  std::size_t count = 0;
  std::string last;
  runProgram(text, [&](std::string_view line) {
    ++count;
    last = line;
  });
  EXPECT_EQ(count, static_cast<std::size_t>(kDepth - 1));  // pong runs from n = 2
  EXPECT_EQ(last, std::to_string(kDepth));
}

TEST(DeepPrograms, MethodsNamedWithAnAtCallThemselvesDeep) {
  // "@@loop" calls the method named "@loop", a key only the program's top
  // level holds: names beginning with '@' may match call keys anywhere, and
  // finding this one must still not walk the whole chain on every call.
  constexpr int kDepth = 200000;
  const std::string text = "main:\n  @@loop:\n    n: 1\n"
                           "@loop:\n"
                           "  - @if:\n"
                           "      cond:\n        @nequal:\n          lhs: @n\n"
                           "          rhs: " + std::to_string(kDepth) + "\n"
                           "      then:\n"
                           "        - @@loop:\n            n:\n              @add:\n"
                           "                lhs: @n\n                rhs: 1\n"
                           "  - @print:\n      msg: @n\n";
  std::size_t count = 0;
  std::string first;
  runProgram(text, [&](std::string_view line) {
    if (count++ == 0) first = line;
  });
  EXPECT_EQ(count, static_cast<std::size_t>(kDepth));
  EXPECT_EQ(first, std::to_string(kDepth));
}

TEST(DeepPrograms, ArgumentsNestedAMillionCallsDeepComplete) {
  // main: @f: a: @f: a: ... a: x, on one line. Every argument is a call,
  // evaluated in main's context before its callee runs: the evaluation nests
  // a million deep while no chain of contexts grows. The innermost call
  // prints x; each outer one prints the empty result of the call inside it.
  std::string text = "f:\n  @print:\n    msg: @a\nmain: ";
  text.reserve(text.size() + 7 * kMillion + 4);
  for (std::size_t i = 0; i < kMillion; ++i) text += "@f: a: ";
  text += "x\n";
  std::size_t count = 0;
  std::size_t wrong = 0;
  runProgram(text, [&](std::string_view line) {
    if (line != (count == 0 ? "x" : "")) ++wrong;
    ++count;
  });
  EXPECT_EQ(count, kMillion);
  EXPECT_EQ(wrong, 0u);
}

// A body defining thousands of methods beside its call, run thousands of
// times: each run makes its call, with its own argument.
TEST(WidePrograms, ABodyOfManyMethodsMakesItsCallEveryRun) {
  constexpr int kCount = 3000;
  std::string text = "main:\n";
  for (int i = 0; i < kCount; ++i) text += "  - @wide:\n      i: " + std::to_string(i) + "\n";
  text += "wide:\n";
  for (int i = 0; i < kCount; ++i) text += "  m" + std::to_string(i) + ": unused\n";
  text += "  @print:\n    msg: @i\n";
  int next = 0;
  int wrong = 0;
  runProgram(text, [&](std::string_view line) {
    if (line != std::to_string(next++)) ++wrong;
  });
  EXPECT_EQ(next, kCount);
  EXPECT_EQ(wrong, 0);
}

// A hash of thousands of "@" keys runs only its first in table order, on
// every run.
TEST(WidePrograms, AHashOfManyCallsRunsItsFirstInTableOrderEveryRun) {
  constexpr int kCount = 2000;
  std::string text = "main:\n";
  for (int i = 0; i < kCount; ++i) text += "  - @calls:\n";
  text += "calls:\n";
  for (int i = 0; i < kCount; ++i) text += "  @say" + std::to_string(i) + ":\n";
  for (int i = 0; i < kCount; ++i) {
    text += "say" + std::to_string(i) + ":\n  @print:\n    msg: " + std::to_string(i) + "\n";
  }
  Arena arena;
  const CallEntry first = plainCall(loadYaml("", text, arena)->get("calls")->getMap());
  ASSERT_EQ(first.key.substr(0, 4), "@say");
  std::vector<std::string> lines;
  runProgram(text, [&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_EQ(lines, std::vector<std::string>(kCount, std::string(first.key.substr(4))));
}

// Two methods of many methods each call each other by turns; at every turn
// a name both define is called from seven calls further down, far enough
// that the chain's index answers: the innermost of the two, by turns.
TEST(WidePrograms, BodiesOfManyMethodsByTurnsAnswerFromTheInnermost) {
  constexpr int kDepth = 20000;
  constexpr int kMethods = 300;
  std::string text = "main:\n  @ping:\n    n: 1\n";
  for (const std::string name : {"ping", "pong"}) {
    text += name + ":\n";
    for (int i = 0; i < kMethods; ++i) text += "  m" + std::to_string(i) + ": " + name + "\n";
    text += "  who:\n    @print:\n      msg: " + name + "\n";
    text += "  @if:\n    cond:\n      @nequal:\n        lhs: @n\n        rhs: " +
            std::to_string(kDepth + 1) + "\n    then:\n      - @s1:\n      - @" +
            (name == "ping" ? "pong" : "ping") +
            ":\n          n:\n            @add:\n              lhs: @n\n              rhs: 1\n";
  }
  for (int i = 1; i < 7; ++i) {
    text += "s" + std::to_string(i) + ":\n  own" + std::to_string(i) + ": x\n  @s" +
            std::to_string(i + 1) + ":\n";
  }
  text += "s7:\n  own7: x\n  @who:\n";
  int count = 0;
  int wrong = 0;
  runProgram(text, [&](std::string_view line) {
    if (line != (count++ % 2 == 0 ? "ping" : "pong")) ++wrong;
  });
  EXPECT_EQ(count, kDepth);
  EXPECT_EQ(wrong, 0);
}

// Calls made at every level of a recursion that passes several segment
// boundaries: wherever a boundary falls, some of them move to the next
// segment and back, and every one gives its result.
TEST(DeepPrograms, CallsAtEveryLevelAcrossSegmentBoundaries) {
  constexpr int kDepth = 200000;
  const std::string text = "main:\n  @count:\n    n: 1\n"
                           "leaf:\n  @add:\n    lhs: @n\n    rhs: 0\n"
                           "count:\n"
                           "  - @leaf:\n"
                           "  - @leaf:\n"
                           "  - @print:\n      msg:\n        @leaf:\n"
                           "  - @if:\n"
                           "      cond:\n        @nequal:\n          lhs: @n\n"
                           "          rhs: " + std::to_string(kDepth) + "\n"
                           "      then:\n"
                           "        - @count:\n            n:\n              @add:\n"
                           "                lhs: @n\n                rhs: 1\n";
  int count = 0;
  int wrong = 0;
  runProgram(text, [&](std::string_view line) {
    if (line != std::to_string(++count)) ++wrong;
  });
  EXPECT_EQ(count, kDepth);
  EXPECT_EQ(wrong, 0);
}

// Work moved to the next segment again and again from the same segment
// runs there each time, and what it throws reaches the caller each time;
// a second run starts as the first did.
TEST(StackSegments, TheNextSegmentRunsEachJobAndPassesEachFailure) {
  for (int run = 0; run < 2; ++run) {
    long sum = 0;
    int failures = 0;
    runOnNextSegment([&] {
      for (int i = 0; i < 1000; ++i) {
        try {
          runOnNextSegment([&] {
            if (i % 3 == 0) throw YamlLangError("job " + std::to_string(i));
            sum += i;
          });
        } catch (const YamlLangError& e) {
          if (e.getMessage() == "job " + std::to_string(i)) ++failures;
        }
      }
    });
    EXPECT_EQ(failures, 334);
    EXPECT_EQ(sum, 499500 - 3 * (333 * 334 / 2));
  }
}

}  // namespace
}  // namespace kesp
