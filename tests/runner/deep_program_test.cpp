// Programs that go a million levels deep, generated here rather than kept
// as files: recursion through calls, and evaluation nested inside one call's
// arguments. Both must run to their end on the driver's stack.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "runner/large_stack.h"
#include "runner/runner.h"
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
  runWithLargeStack([&] {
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

}  // namespace
}  // namespace kesp
