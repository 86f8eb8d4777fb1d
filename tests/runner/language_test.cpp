// SPDX-License-Identifier: MIT
// Programs written as YAML: evaluation, calls and arguments, the built-ins,
// the runner's start and the language's failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/builtins.h"
#include "runner/runner.h"
#include "runner/stack_segments.h"
#include "test_util.h"
#include "yaml/load.h"

namespace kesp {
namespace {

// A program document with a runner on it whose output is collected.
struct Program {
  explicit Program(std::string_view text) : root(loadYaml("", text, arena)), runner(nullptr, root) {
    runner.setOutput([this](std::string_view line) { lines.emplace_back(line); });
  }
  const Yaml_Element* run() { return runner.callMethod("@main"); }

  Arena arena;
  const Yaml_Element* root;
  YamlLangRunner runner;
  std::vector<std::string> lines;
};

using Lines = std::vector<std::string>;

constexpr std::string_view kCounting = R"(main:
  @count:
    n: 1
count:
  - @print:
      msg: @n
  - @if:
      cond:
        @nequal:
          lhs: @n
          rhs: 3
      then:
        - @count:
            n:
              @add:
                lhs: @n
                rhs: 1
)";

TEST(Programs, CountingByRecursion) {
  Program p(kCounting);
  EXPECT_EQ(p.run(), &falseValue);  // the last "if" found its condition false
  EXPECT_EQ(p.lines, (Lines{"1", "2", "3"}));
}

// Programs whose output shows which code ran, and in what order.
TEST(Programs, EvaluationRules) {
  struct Case {
    const char* what;
    std::string_view text;
    Lines lines;
  };
  const Case cases[] = {
      {"only the first call key in table order runs (@b before @a)",
       R"(main:
  @a: x
  @b: x
a:
  @print:
    msg: a
b:
  @print:
    msg: b
)",
       {"b"}},
      {"arguments are evaluated in table order (second, third, first)",
       R"(main:
  @show:
    first:
      @print:
        msg: first
    second:
      @print:
        msg: second
    third:
      @print:
        msg: third
show: done
)",
       {"second", "third", "first"}},
      {"arguments see the caller's variables, not those bound in the callee",
       R"(main:
  @outer:
    a: outer
outer:
  @show:
    a: inner
    b: @a
show:
  - @print:
      msg: @a
  - @print:
      msg: @b
)",
       {"inner", "outer"}},
      {"a list argument waits, a hash argument runs at once",
       R"(main:
  @ignore:
    lazy:
      - @print:
          msg: lazy
    eager:
      @print:
        msg: eager
ignore: nothing
)",
       {"eager"}},
      {"a call with a scalar or list value passes nothing; callers' msg is found",
       R"(main:
  @wrap:
    msg: from caller
wrap:
  - @print: ignored
  - @print:
      - ignored too
)",
       {"from caller", "from caller"}},
      {"a name bound only to a variable runs its node, with the call's arguments",
       R"(main:
  @apply:
    action:
      - @print:
          msg: @who
apply:
  @action:
    who: apply
)",
       {"apply"}},
      {"a method is looked up before a variable of the same name",
       R"(main:
  @outer:
    show:
      - @print:
          msg: variable
outer:
  @show: x
show:
  @print:
    msg: method
)",
       {"method"}},
      {"a method defined in a running body is found by the methods it calls",
       R"(main:
  - @outer: x
  - @helper: x
outer:
  helper:
    @print:
      msg: inner helper
  @middle: x
middle:
  @helper: x
helper:
  @print:
    msg: top helper
)",
       {"inner helper", "top helper"}},
      {"quoting or escaping does not make '@' literal",
       R"(main:
  @show:
    who: quoted
show:
  - @print:
      msg: '@who'
  - @print:
      msg: \x40who
)",
       {"quoted", "quoted"}},
      {"a method's arguments: plain and quoted references, a value, a list",
       R"(main:
  @show:
    a: one
show:
  @pass:
    p: @a
    q: '@a'
    r: two
    s:
      - @print:
          msg: three
pass:
  - @print:
      msg: @p
  - @print:
      msg: @q
  - @print:
      msg: @r
  - @s: x
)",
       {"one", "one", "two", "three"}},
      {"a scalar main runs without output", "main: nothing to do\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Program p(c.text);
    p.run();
    EXPECT_EQ(p.lines, c.lines);
  }
}

TEST(Programs, ResultsAreTheNodesThemselves) {
  Program p(R"(main:
  - first
  - @pick:
      v: picked
pick: @v
)");
  const Yaml_Element* result = p.run();
  EXPECT_EQ(result, p.root->get("main")->at(1)->get("@pick")->get("v"));

  // "@" alone, quoted or not, refers to the empty name.
  for (std::string_view text : {"main: @\n", "main: '@'\n"}) {
    Program empty(text);
    empty.runner.variables.assign("", &trueValue);
    EXPECT_EQ(empty.run(), &trueValue);
  }
}

TEST(Programs, MethodsHideBuiltIns) {
  Program p(R"(main:
  @print:
    msg: x
print: mine
)");
  EXPECT_EQ(p.run(), p.root->get("print"));
  EXPECT_TRUE(p.lines.empty());
}

TEST(Programs, Failures) {
  struct Case {
    std::string_view text;
    std::string message;
    Lines lines;  // written before the failure
  };
  const Case cases[] = {
      {"main:\n  - @print:\n      msg: first\n  - @x:\n      msg:\n        @print:\n"
       "          msg: never\n",
       "method or variable \"x\" not found.", {"first"}},
      {"main:\n  @print: x\n", "variable \"msg\" not found.", {}},
      {"main:\n  @print:\n    msg: @nobody\n", "variable \"nobody\" not found.", {}},
      {"main:\n  plain: 1\n", "result has not assigned.", {}},
      {"start: x\n", "\"main\" not found.", {}},
      {"- main\n", "\"main\" not found.", {}},
      {"", "\"main\" not found.", {}},
      {"main:\n  @print:\n    msg:\n      - a\n", "print: msg is not a scalar.", {}},
      {"main:\n  @if:\n    cond:\n      - a\n    then: x\n", "if: cond is not a scalar.", {}},
      {"main:\n  @nequal:\n    lhs:\n      - a\n    rhs: b\n", "nequal: lhs is not a scalar.", {}},
      {"main:\n  @add:\n    lhs: 1\n    rhs:\n      - a\n", "add: rhs is not a scalar.", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    Program p(c.text);
    expectThrowMessage<YamlLangError>([&] { p.run(); }, c.message);
    EXPECT_EQ(p.lines, c.lines);
  }
}

TEST(Programs, CallMethodDoesNotFallBackToVariables) {
  Program p("start: x\n");
  p.runner.variables.assign("main", p.root->get("start"));
  expectThrowMessage<YamlLangError>([&] { p.run(); }, "\"main\" not found.");
}

TEST(Programs, EmptySequence) {
  Program p("main: x\n");
  const Yaml_List empty{Yaml_Items{}};
  YamlLangMethodRunner method(&p.runner, &empty);
  expectThrowMessage<YamlLangError>([&] { method.run(); }, "result has not assigned.");
}

TEST(BuiltIns, Nequal) {
  struct Case {
    std::string_view lhs, rhs;
    bool differ;
  };
  const Case cases[] = {
      {"abc", "'abc'", false}, {"1", "01", true}, {"x", "x", false},
      {"x", "y", true},        {"ab", "abc", true}, {"\"a\\x41\"", "aA", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lhs) + " / " + std::string(c.rhs));
    std::string text = "main:\n  @nequal:\n    lhs: " + std::string(c.lhs) +
                       "\n    rhs: " + std::string(c.rhs) + "\n";
    Program p(text);
    EXPECT_EQ(p.run(), c.differ ? &trueValue : &falseValue);
  }
}

TEST(BuiltIns, Add) {
  struct Case {
    std::string_view lhs, rhs, sum;
  };
  const Case cases[] = {
      {"2", "3", "5"},
      {"10", "-25", "-15"},
      {"-7", "7", "0"},
      {"'5'", "1", "1"},  // the text as written: a quoted number counts as 0
      {"abc", "7", "7"},
      {"2147483647", "1", "-2147483648"},
      {"-2147483648", "-1", "2147483647"},
      {"-2147483648", "0", "-2147483648"},
      {"4294967297", "0", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lhs) + " + " + std::string(c.rhs));
    std::string text = "main:\n  @add:\n    lhs: " + std::string(c.lhs) +
                       "\n    rhs: " + std::string(c.rhs) + "\n";
    Program p(text);
    const Yaml_Element* sum = p.run();
    ASSERT_TRUE(sum->isScalar());
    EXPECT_EQ(sum->getText(), c.sum);
  }
}

// A sum read again as an argument is its text's value, whether it is the
// one made last (rhs below, evaluated after lhs) or an older one (lhs),
// across the wrap-around.
TEST(BuiltIns, AddReadsEarlierSumsAsTheirTexts) {
  Program p(R"(main:
  @add:
    lhs:
      @add:
        lhs:
          @add:
            lhs: 2147483647
            rhs: 1
        rhs: -5
    rhs:
      @add:
        lhs: 3
        rhs: 4
)");
  const Yaml_Element* sum = p.run();
  ASSERT_TRUE(sum->isScalar());
  EXPECT_EQ(sum->getText(), "-2147483646");
}

TEST(BuiltIns, AddSharesOneNodePerValue) {
  Program p("main: x\n");
  const Yaml_Element* five = p.runner.makeInt(5);
  EXPECT_EQ(p.runner.makeInt(5), five);
  EXPECT_NE(p.runner.makeInt(6), five);
  EXPECT_EQ(five->getText(), "5");
  EXPECT_EQ(p.runner.makeInt(-2147483647 - 1)->getText(), "-2147483648");
}

TEST(BuiltIns, AddNodesStayTheirValuesAcrossBlocksAndSigns) {
  Program p("main: x\n");
  // Interleaved values around block edges, on both sides of zero and at the
  // ends of the range, so that a wrong block or slot shows as a wrong text.
  const std::int32_t values[] = {-17, -16, -15, -1, 0, 1, 15, 16, 17, 255, 256, 1000000,
                                 -1000000, 2147483647, -2147483647 - 1, 31, -32, 7};
  std::vector<const Yaml_Element*> nodes;
  for (const std::int32_t v : values) nodes.push_back(p.runner.makeInt(v));
  for (std::size_t i = 0; i < std::size(values); ++i) {
    SCOPED_TRACE(values[i]);
    EXPECT_EQ(nodes[i]->getText(), std::to_string(values[i]));
    EXPECT_EQ(nodes[i]->getString(), std::to_string(values[i]));
    EXPECT_EQ(nodes[i]->getInt(), values[i]);
    EXPECT_TRUE(nodes[i]->isPlain());
    EXPECT_EQ(p.runner.makeInt(values[i]), nodes[i]);
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(nodes[j], nodes[i]);
  }
}

TEST(BuiltIns, IfRunsThenOnlyWhenCondIsTrue) {
  struct Case {
    std::string_view cond;
    bool runs;
  };
  const Case cases[] = {
      {"1", true},   {"yes", true},   {"off", true},    {"'0'", true}, {"'false'", true},
      {"0", false},  {"False", false}, {"NO", false},   {"nO", false}, {"''", true},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cond));
    std::string text = "main:\n  @if:\n    cond: " + std::string(c.cond) +
                       "\n    then:\n      - @print:\n          msg: ran\n      - done\n";
    Program p(text);
    const Yaml_Element* result = p.run();
    if (c.runs) {
      EXPECT_EQ(p.lines, Lines{"ran"});
      EXPECT_EQ(result->getText(), "done");
    } else {
      EXPECT_TRUE(p.lines.empty());
      EXPECT_EQ(result, &falseValue);
    }
  }
}

TEST(BuiltIns, IfReadsThenOnlyWhenCondIsTrue) {
  Program skipped("main:\n  @if:\n    cond: no\n");
  EXPECT_EQ(skipped.run(), &falseValue);
  Program needed("main:\n  @if:\n    cond: yes\n");
  expectThrowMessage<YamlLangError>([&] { needed.run(); }, "variable \"then\" not found.");
}

// The body "if" runs, and what it calls, read the arguments of "if" and
// the caller's variables as the body's context below the built-in's would,
// whether or not the runner has callbacks (with them, "if" keeps its own
// context).
TEST(BuiltIns, IfsBodyReadsItsArgumentsAndItsCallers) {
  constexpr std::string_view kText = R"(main:
  @outer:
    n: 7
outer:
  - @if:
      cond: yes
      extra: e
      then:
        - @print:
            msg: @cond
        - @show: x
  - @if:
      cond: 1
      then:
        - @if:
            cond: @cond
            then:
              - @print:
                  msg: @n
show:
  - @print:
      msg: @extra
  - @print:
      msg: @n
  - @print:
      msg: @cond
)";
  const Lines expected{"yes", "e", "7", "yes", "7"};
  for (bool withCallback : {false, true}) {
    SCOPED_TRACE(withCallback ? "with a callback" : "without callbacks");
    Program p(kText);
    if (withCallback) {
      p.runner.callbacks.assign("unused", [](YamlLangContext&) -> const Yaml_Element* {
        return &falseValue;
      });
    }
    p.run();
    EXPECT_EQ(p.lines, expected);
  }
}

// A host's function or callback may walk its callers: called from the body
// of "if", it finds the same chain whichever of them the runner has.
TEST(BuiltIns, IfsBodyKeepsItsChainForAHostsOwnCalls) {
  constexpr std::string_view kText = R"(main:
  @if:
    cond: yes
    then:
      - @callers: x
)";
  static std::size_t seen = 0;
  const BuiltInFunction callers = [](YamlLangContext& context) -> const Yaml_Element* {
    seen = 0;
    for (const YamlLangContext* c = &context; c; c = c->parent) ++seen;
    return &falseValue;
  };
  std::size_t withCallback = 0;
  for (bool callback : {true, false}) {
    SCOPED_TRACE(callback ? "with a callback" : "with a function only");
    Program p(kText);
    p.runner.functions.assign("callers", callers);
    if (callback) {
      p.runner.callbacks.assign("unused", [](YamlLangContext&) -> const Yaml_Element* {
        return &falseValue;
      });
    }
    p.run();
    if (callback) withCallback = seen;
    EXPECT_EQ(seen, withCallback);
  }
  EXPECT_GT(withCallback, 0u);
}

TEST(BuiltIns, IfWithNequalCondition) {
  for (bool differ : {false, true}) {
    std::string text = std::string("main:\n  @if:\n    cond:\n      @nequal:\n        lhs: a\n") +
                       "        rhs: " + (differ ? "b" : "a") +
                       "\n    then:\n      - @print:\n          msg: differ\n";
    Program p(text);
    p.run();
    EXPECT_EQ(p.lines, differ ? Lines{"differ"} : Lines{});
  }
}

TEST(BuiltIns, PrintWritesTheValue) {
  Program p("main:\n  - @print:\n      msg: \"a\\tb\"\n  - @print:\n      msg: 'it''s'\n");
  EXPECT_EQ(p.run(), &falseValue);
  EXPECT_EQ(p.lines, (Lines{"a\tb", "its"}));
}

// Far more call nodes than the runner keeps sites for, each nested three
// deep, so that nodes share slots and take them over while the arguments of
// another are being evaluated: every call still makes its own, twice over.
TEST(CallSites, NodesSharingSlotsEachMakeTheirOwnCall) {
  std::string text = "main:\n";
  for (int i = 0; i < 700; ++i) {
    text += "  - @print:\n      msg:\n        @add:\n          lhs: " + std::to_string(i) +
            "\n          rhs:\n            @add:\n              lhs: 0\n              rhs: 1\n";
  }
  Program p(text);
  Lines expected;
  for (int i = 0; i < 700; ++i) expected.push_back(std::to_string(i + 1));
  p.run();
  EXPECT_EQ(p.lines, expected);
  p.lines.clear();
  p.run();
  EXPECT_EQ(p.lines, expected);
}

const Yaml_Element* customPrint(YamlLangContext& context) {
  context.writeOutput("custom " + context.getVariable("msg")->getString());
  return &falseValue;
}

// A built-in reads each parameter from the argument of its name, wherever
// it stands in the call, and from the caller's variables when the call
// binds no such argument.
TEST(BuiltIns, ParametersAreReadByNameInAnyOrder) {
  struct Case {
    std::string_view text;
    Lines lines;
  };
  const Case cases[] = {
      {"main:\n  @print:\n    other: x\n    msg: m\n", {"m"}},
      {"main:\n  @f:\n    msg: outer\nf:\n  @print:\n    other: x\n", {"outer"}},
      {"main:\n  @print:\n    msg:\n      @add:\n        rhs: 5\n        lhs: 2\n", {"7"}},
      {"main:\n  @f:\n    rhs: 40\nf:\n  @print:\n    msg:\n      @add:\n"
       "        lhs: 2\n",
       {"42"}},
      {"main:\n  @f:\n    lhs: 1\n    rhs: 2\nf:\n  @print:\n    msg:\n      @add:\n"
       "        a: 0\n        b: 0\n        rhs: 5\n",
       {"6"}},
      {"main:\n  @if:\n    then:\n      @print:\n        msg: yes\n    cond:\n"
       "      @nequal:\n        rhs: a\n        lhs: b\n",
       {"yes"}},
      {"main:\n  @f:\n    cond: true\nf:\n  @if:\n    then:\n      @print:\n"
       "        msg: @cond\n",
       {"true"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    Program p(c.text);
    p.run();
    p.run();  // the second run reads through what the first left at each call
    Lines twice = c.lines;
    twice.insert(twice.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(p.lines, twice);
  }
}

// One call node whose name is given another built-in between runs: each
// reads its own parameters.
TEST(BuiltIns, ACallGivenAnotherBuiltInReadsItsParameters) {
  Program p("main:\n  @print:\n    msg:\n      @op:\n        rhs: 3\n        msg: hi\n"
            "        lhs: 2\n");
  p.runner.functions.assign("op", &printBuiltIn);
  p.run();
  p.runner.functions.assign("op", &addBuiltIn);
  p.run();
  p.runner.functions.assign("op", &printBuiltIn);
  p.run();
  EXPECT_EQ(p.lines, (Lines{"hi", "", "5", "hi", ""}));
}

// The runner's functions and callbacks may change between two runs of the
// same calls; each run calls what is registered then.
TEST(BuiltIns, WhatIsRegisteredBetweenRunsIsCalled) {
  Program p("main:\n  @print:\n    msg: a\n");
  p.run();
  p.runner.functions.assign("print", &customPrint);
  p.run();
  p.runner.callbacks.assign("other", [](YamlLangContext&) { return &trueValue; });
  p.run();
  EXPECT_EQ(p.lines, (Lines{"a", "custom a", "custom a"}));
  // A name found nowhere on the first run is found once it is registered.
  Program q("main:\n  @greet:\n    msg: hi\n");
  EXPECT_THROW_MSG(q.run(), YamlLangError, "method or variable \"greet\" not found.");
  q.runner.functions.assign("greet", &customPrint);
  q.run();
  EXPECT_EQ(q.lines, Lines{"custom hi"});
}

// Recursion deeper than a default thread stack allows.
TEST(Deep, CountingToOneHundredThousand) {
  std::string text(kCounting);
  text.replace(text.find("rhs: 3"), 6, "rhs: 100000");
  Program p(text);
  runOnNextSegment([&] { p.run(); });
  ASSERT_EQ(p.lines.size(), 100000u);
  for (std::size_t i = 0; i < p.lines.size(); ++i) {
    if (p.lines[i] != std::to_string(i + 1)) {
      ADD_FAILURE() << "line " << i << " is " << p.lines[i];
      break;
    }
  }
}

// Two methods whose bodies are single calls, calling each other by turns:
// each lookup must not walk the whole chain, or 100,000 turns take hours.
// A call key "@@x" still finds a method named "@x" in a body on the chain.
TEST(Deep, MethodsCallingEachOtherByTurns) {
  const std::string turn = R"(
  @if:
    cond:
      @nequal:
        lhs: @n
        rhs: 100000
    then:
      - @OTHER:
          n:
            @add:
              lhs: @n
              rhs: 1
    else: unused
)";
  std::string ping = turn, pong = turn;
  ping.replace(ping.find("OTHER"), 5, "pong");
  pong.replace(pong.find("OTHER"), 5, "ping");
  // The tree views its text, which must outlive the program.
  const std::string text =
      "main:\n  - @ping:\n      n: 1\n  - @print:\n      msg: done\nping:" + ping + "pong:" + pong;
  Program p(text);
  runOnNextSegment([&] { p.run(); });
  EXPECT_EQ(p.lines, std::vector<std::string>{"done"});

  // helper's body is only a call, yet the call "@@inner" made further down
  // asks for the method "@inner", which is that body's own key: it is found
  // there, and its body "found" is the value printed.
  Program at(
      "main:\n  @helper: x\nhelper:\n  @inner: found\ninner:\n  @print:\n    msg:\n"
      "      @@inner: ignored\n");
  at.run();
  EXPECT_EQ(at.lines, std::vector<std::string>{"found"});
}

// A failure deep in a recursion abandons every call below the one that
// catches it: a host that catches it and goes on, and a second run on the
// same runner, find the chain as if those calls had ended.
TEST(Failures, CallsAFailureAbandonsEndBeforeTheRunGoesOn) {
  const std::string text =
      "main:\n"
      "  - @try:\n"
      "      code:\n"
      "        - @down:\n"
      "            n: 1\n"
      "  - @print:\n"
      "      msg: after\n"
      "down:\n"
      "  - @if:\n"
      "      cond:\n"
      "        @nequal:\n"
      "          lhs: @n\n"
      "          rhs: 300\n"
      "      then:\n"
      "        - @down:\n"
      "            n:\n"
      "              @add:\n"
      "                lhs: @n\n"
      "                rhs: 1\n"
      "  - @print:\n"
      "      msg: @nowhere\n";
  Program p(text);
  // Evaluates "code" in its caller's context and catches what that throws,
  // without ending any context of its own.
  p.runner.callbacks.assign("try", [&p](YamlLangContext& call) -> const Yaml_Element* {
    auto& caller = dynamic_cast<YamlLangMethodRunner&>(*call.parent);
    try {
      caller.evaluate(call.getVariable("code"));
    } catch (const YamlLangError& e) {
      p.lines.push_back(e.getMessage());
    }
    return &falseValue;
  });
  const Lines expected{"variable \"nowhere\" not found.", "after"};
  p.run();
  EXPECT_EQ(p.lines, expected);
  p.lines.clear();
  p.run();
  EXPECT_EQ(p.lines, expected);
}

TEST(Deep, RunawayRecursionStopsAtTheDepthLimit) {
  Program p("main:\n  @loop: x\nloop:\n  @loop: x\n");
  expectThrowMessage<YamlLangError>([&] { runOnNextSegment([&] { p.run(); }); },
                                    callDepthMessage());
}

// The recursive call sits inside 2000 nested sequences: each call adds one
// context but 2001 evaluations, so the nesting limit stops it long before
// the call depth limit would.
TEST(Deep, NestedCodeInRecursionStopsAtTheEvaluationLimit) {
  std::string text = "main:\n  @loop: x\nloop:\n";
  std::string indent = "  ";
  for (int i = 0; i < 2000; ++i) {
    text += indent + "-\n";
    indent += "  ";
  }
  text += indent + "- @loop: x\n";
  Program p(text);
  expectThrowMessage<YamlLangError>([&] { runOnNextSegment([&] { p.run(); }); },
                                    evaluationDepthMessage());
}

}  // namespace
}  // namespace kesp
