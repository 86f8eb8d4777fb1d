// SPDX-License-Identifier: MIT
// The call sites against the call rule: random programs run by a runner
// whose calls go through its sites and by one whose calls follow the rule
// alone give the same lines, the same result and the same failure.
#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "runner/builtins.h"
#include "runner/runner.h"
#include "runner/stack_segments.h"
#include "yaml/load.h"

namespace kesp {
namespace {

// A node of a program being written: a scalar as written, a list, or a
// hash in entry order.
struct Code {
  enum Kind { Scalar, List, Hash } kind = Scalar;
  std::string text;
  std::vector<Code> items;
  std::vector<std::string> keys;  // a hash's, its values in `items`

  void add(std::string key, Code value) {
    keys.push_back(std::move(key));
    items.push_back(std::move(value));
  }
};

Code scalar(std::string text) { return {Code::Scalar, std::move(text), {}, {}}; }

// A value after "key:" or "- ", for a node whose entries or items go at
// column `indent`.
void write(std::string& out, const Code& code, std::size_t indent) {
  const std::string pad(indent, ' ');
  switch (code.kind) {
    case Code::Scalar: out += " " + code.text + "\n"; return;
    case Code::Hash:
      out += "\n";
      for (std::size_t i = 0; i < code.keys.size(); ++i) {
        out += pad + code.keys[i] + ":";
        write(out, code.items[i], indent + 2);
      }
      return;
    case Code::List:
      out += "\n";
      for (const Code& item : code.items) {
        out += pad + "-";
        if (item.kind != Code::Hash) {
          write(out, item, indent + 2);
          continue;
        }
        // A hash item: its first key on the dash's line, the rest under it.
        const std::string inner(indent + 2, ' ');
        for (std::size_t i = 0; i < item.keys.size(); ++i) {
          out += (i == 0 ? std::string(" ") : inner) + item.keys[i] + ":";
          write(out, item.items[i], indent + 4);
        }
      }
      return;
  }
}

// Random programs: methods m0..mK, each calling only the ones after it,
// and a counter "count" that recurses a few levels, so that every run ends.
// The names are few, so that arguments meet the parameters of the
// built-ins and of the variables their callers bind, and are often missing.
class ProgramWriter {
 public:
  // `deep`: the counter counts hundreds of levels, deep enough for the
  // shortcuts that only a deep recursion takes, and main starts it first.
  ProgramWriter(unsigned seed, bool hostCalls, bool deep = false)
      : random_(seed), hostCalls_(hostCalls), deep_(deep) {}

  // "main" binds every name the code reads, most of the time, and calls m0.
  std::string program() {
    methods_ = 1 + pick(4);
    last_ = deep_ ? 340 + static_cast<int>(pick(300)) : static_cast<int>(pick(4));
    Code bindings{Code::Hash, {}, {}, {}};
    static const char* const kBound[][2] = {{"n", "1"},   {"msg", "hi"},   {"lhs", "2"},
                                            {"rhs", "3"}, {"cond", "yes"}, {"a", "4"},
                                            {"b", "'5'"}, {"x", "no"},     {"then", "6"}};
    for (const auto& [name, text] : kBound) {
      if (chance(90)) bindings.add(name, scalar(text));
    }
    if (bindings.keys.empty()) bindings = scalar("1");
    std::string out = "main:";
    if (deep_) {
      Code both{Code::List, {}, {}, {}};
      Code near{Code::Hash, {}, {}, {}};
      near.add("n", scalar(std::to_string(pick(5))));
      near.add("x", scalar("first"));  // what the first level reads as "x"
      both.items.push_back(call("count", near));
      both.items.push_back(call(methodName(0), bindings));
      write(out, both, 2);
    } else {
      write(out, call(methodName(0), bindings), 2);
    }
    for (std::size_t m = 0; m <= methods_; ++m) {
      out += methodName(m) + ":";
      write(out, body(m), 2);
    }
    out += "count:";
    write(out, counter(), 2);
    return out;
  }

 private:
  std::size_t pick(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
  }
  static std::string methodName(std::size_t m) {
    std::string name = "m";
    name += std::to_string(m);
    return name;
  }
  bool chance(int percent) { return static_cast<int>(pick(100)) < percent; }
  template <std::size_t N>
  const char* oneOf(const char* const (&names)[N]) {
    return names[pick(N)];
  }

  // A method's body: a call, or a list of a few.
  Code body(std::size_t method) {
    if (chance(30)) return code(method, 2, false);
    Code list{Code::List, {}, {}, {}};
    const std::size_t n = 1 + pick(4);
    for (std::size_t i = 0; i < n; ++i) list.items.push_back(code(method, 2, false));
    return list;
  }

  // A value an argument is given: a written scalar, a reference, a quoted
  // text (which names a variable when it reads "@..."), a list, or code.
  // Code in a list calls only built-ins: a list may be run as a body from a
  // variable, and must not call itself that way.
  Code value(std::size_t method, int depth, bool inList) {
    static const char* const kScalars[] = {
        "0",    "1",  "2",  "-3",   "7x",     "abc", "yes",     "no",         "@n", "@msg",
        "@lhs", "@a", "@x", "'@n'", "\"@b\"", "'5'", "\"x y\"", "2147483647", "''"};
    if (depth <= 0 || chance(55)) return scalar(oneOf(kScalars));
    if (chance(15)) {
      Code list{Code::List, {}, {}, {}};
      const std::size_t n = 1 + pick(2);
      for (std::size_t i = 0; i < n; ++i)
        list.items.push_back(builtInCall(method, depth - 1, true));
      return list;
    }
    return code(method, depth - 1, inList);
  }

  Code arguments(std::size_t method, int depth, bool inList, std::vector<std::string> names) {
    static const char* const kNames[] = {"n", "msg", "lhs", "rhs", "cond", "then", "a", "b", "x"};
    // Now and then one named parameter missing, one more, or many (more
    // than a site keeps).
    // "then" is never left out: an "if" would run its caller's, which may
    // be the body it stands in.
    if (!names.empty() && chance(15)) {
      const std::size_t i = pick(names.size());
      if (names[i] != "then") names.erase(names.begin() + static_cast<long>(i));
    }
    if (chance(20)) names.push_back(oneOf(kNames));
    if (chance(8)) {
      for (int i = 0; i < 4; ++i) names.push_back(oneOf(kNames));
    }
    Code hash{Code::Hash, {}, {}, {}};
    for (const std::string& name : names) {
      bool repeated = false;
      for (const std::string& key : hash.keys) repeated = repeated || key == name;
      if (repeated) continue;
      // A reference as "then" could name the list that holds this "if",
      // which the variables of its callers may well bind.
      Code given = value(method, depth, inList);
      while (name == "then" && given.kind == Code::Scalar &&
             given.text.find('@') != std::string::npos) {
        given = value(method, depth, inList);
      }
      hash.add(name, std::move(given));
    }
    if (hash.keys.empty()) return scalar(chance(50) ? "1" : "x");
    return hash;
  }

  Code call(const std::string& name, Code args) {
    Code hash{Code::Hash, {}, {}, {}};
    // The call is the first "@" key in table order: now and then a plain
    // key before it or another call after it.
    if (chance(8)) hash.add("note", scalar("1"));
    hash.add("@" + name, std::move(args));
    if (chance(8)) hash.add("@print", scalar("never"));
    return hash;
  }

  Code builtInCall(std::size_t method, int depth, bool inList) {
    switch (pick(4)) {
      case 0: return call("print", arguments(method, depth, inList, {"msg"}));
      case 1: return call("add", arguments(method, depth, inList, {"lhs", "rhs"}));
      case 2: return call("nequal", arguments(method, depth, inList, {"lhs", "rhs"}));
      default: return call("if", arguments(method, depth, inList, {"cond", "then"}));
    }
  }

  // The counter's start: a number it counts up from to its last, written
  // plain or quoted (a quoted number adds as 0).
  Code start() {
    const std::string k = std::to_string(pick(static_cast<std::size_t>(last_) + 1));
    Code hash{Code::Hash, {}, {}, {}};
    std::string quoted = "'";
    quoted += k;
    quoted += '\'';
    hash.add("n", scalar(chance(75) ? k : quoted));
    return hash;
  }

  // A piece of code in method `method`: a built-in, a later method, the
  // counter, a variable run as a body, a host's callback, or now and then
  // something that fails.
  Code code(std::size_t method, int depth, bool inList) {
    const std::size_t what = pick(100);
    if (what < 45 || inList) return builtInCall(method, depth, inList);
    if (what < 70) {
      if (method == methods_) return builtInCall(method, depth, false);
      const std::size_t callee = method + 1 + pick(methods_ - method);
      return call(methodName(callee), arguments(method, depth, false, {"n", "a"}));
    }
    if (what < 77) return call("count", start());
    if (what < 84) return call(chance(50) ? "a" : "b", arguments(method, depth, false, {}));
    if (what < 90) {
      if (!hostCalls_) return builtInCall(method, depth, false);
      if (chance(40)) {
        // Built-ins run in a host's own kind of context, which answers
        // "n" itself: a print of it, and another built-in.
        Code then{Code::List, {}, {}, {}};
        Code msg{Code::Hash, {}, {}, {}};
        msg.add("msg", scalar("@n"));
        then.items.push_back(call("print", std::move(msg)));
        then.items.push_back(builtInCall(method, depth - 1, true));
        Code hash{Code::Hash, {}, {}, {}};
        hash.add("then", std::move(then));
        return call("host", std::move(hash));
      }
      return call(chance(70) ? "cb" : "swap", arguments(method, depth, false, {"n"}));
    }
    if (what < 91) return call("nothing", arguments(method, depth, false, {}));
    if (what < 92) {
      Code noCall{Code::Hash, {}, {}, {}};
      noCall.add("plain", scalar("1"));
      return noCall;
    }
    if (what < 96) return scalar(chance(50) ? "@n" : "word");
    return builtInCall(method, depth, false);
  }

  // Prints n, then calls itself with n + 1 until n is last_, written in
  // one of a few forms.
  Code counter() {
    Code list{Code::List, {}, {}, {}};
    Code print{Code::Hash, {}, {}, {}};
    print.add("msg", scalar(chance(50) ? "@n" : "'@n'"));
    list.items.push_back(call("print", print));
    // Deep, now and then each level also reads what its caller's "if"
    // bound beside its own arguments (the number before): found in the
    // context of the body that "if" chose.
    const bool readsX = deep_ && chance(50);
    if (readsX) {
      Code x{Code::Hash, {}, {}, {}};
      x.add("msg", scalar("@x"));
      list.items.push_back(call("print", x));
    }
    Code nequal{Code::Hash, {}, {}, {}};
    nequal.add("lhs", scalar("@n"));
    nequal.add("rhs", scalar(std::to_string(last_)));
    Code add{Code::Hash, {}, {}, {}};
    add.add("lhs", scalar(chance(80) ? "@n" : "\"@n\""));
    add.add("rhs", scalar("1"));
    Code next{Code::Hash, {}, {}, {}};
    next.add("n", call("add", add));
    Code then{Code::List, {}, {}, {}};
    then.items.push_back(call("count", next));
    Code ifArguments{Code::Hash, {}, {}, {}};
    ifArguments.add("cond", call("nequal", nequal));
    ifArguments.add("then", then);
    if (readsX) ifArguments.add("x", scalar("@n"));
    list.items.push_back(call("if", ifArguments));
    return list;
  }

  std::mt19937 random_;
  bool hostCalls_;
  bool deep_;
  std::size_t methods_ = 0;
  int last_ = 0;
};

// A node as a line tells it.
std::string describe(const Yaml_Element& node) {
  if (node.isScalar()) return std::string(node.getText());
  return node.isList() ? "a list" : "a hash";
}

// A host function that stands in for "print" once "swap" has run.
const Yaml_Element* shout(YamlLangContext& context) {
  context.writeOutput("shout " + describe(*context.getVariable("msg")));
  return &trueValue;
}

// A host's kind of method context: it answers "n" itself, and every other
// name as the language would.
class HostContext final : public YamlLangMethodRunner {
 public:
  using YamlLangMethodRunner::YamlLangMethodRunner;
  const Yaml_Element* getVariable(std::string_view name) override {
    static constinit const Yaml_Scalar kHostN{std::string_view{"host n"}};
    if (name == "n") return &kHostN;
    return YamlLangMethodRunner::getVariable(name);
  }
};

// What a run gives: its lines, then its result or its failure.
std::vector<std::string> run(const std::string& text, bool sites, bool hostCalls) {
  Arena arena;
  const Yaml_Element* root = loadYaml("", text, arena);
  YamlLangRunner runner(nullptr, root);
  std::vector<std::string> seen;
  runner.setOutput([&seen](std::string_view line) { seen.emplace_back(line); });
  if (hostCalls) {
    // A callback that reads its caller's "n", and one that gives "print"
    // to a host function in the middle of a run.
    runner.callbacks.assign("cb", [](YamlLangContext& context) -> const Yaml_Element* {
      context.writeOutput("cb " + describe(*context.getVariable("n")));
      return &trueValue;
    });
    // One that runs its "then" in a HostContext.
    runner.callbacks.assign("host", [](YamlLangContext& context) -> const Yaml_Element* {
      HostContext host(&context, context.getVariable("then"));
      return host.run();
    });
    runner.callbacks.assign("swap", [&runner](YamlLangContext&) -> const Yaml_Element* {
      runner.functions.assign("print", &shout);
      return &falseValue;
    });
  }
  runner.useCallSites(sites);
  // On a stack segment, as the driver runs a program.
  runOnNextSegment([&] {
    try {
      seen.push_back("result " + describe(*runner.callMethod("@main")));
    } catch (const YamlLangError& e) {
      seen.push_back("failure " + e.getMessage());
    }
  });
  return seen;
}

TEST(CallRule, SitesGiveWhatTheRuleGivesOnRandomPrograms) {
  std::size_t failed = 0;
  std::size_t lines = 0;
  std::size_t hostReads = 0;
  constexpr unsigned kPrograms = 4000;
  for (unsigned seed = 1; seed <= kPrograms; ++seed) {
    const bool hostCalls = seed % 3 == 0;
    const std::string text = ProgramWriter(seed, hostCalls).program();
    const std::vector<std::string> byRule = run(text, false, hostCalls);
    const std::vector<std::string> bySites = run(text, true, hostCalls);
    ASSERT_EQ(bySites, byRule) << "seed " << seed << ", host calls " << hostCalls << ":\n" << text;
    failed += byRule.back().rfind("failure", 0) == 0 ? 1 : 0;
    lines += byRule.size() - 1;
    for (const std::string& line : byRule) hostReads += line == "host n" ? 1 : 0;
  }
  // The programs reach both ends, runs that finish and runs that fail,
  // and write on the way, now and then what a host's context answered.
  EXPECT_GT(hostReads, kPrograms / 100);
  EXPECT_GT(failed, kPrograms / 4);
  EXPECT_LT(failed, kPrograms * 3 / 4);
  EXPECT_GT(lines, kPrograms);
}

// The same on programs whose counter recurses hundreds of levels, from main
// and from the methods, where every shortcut of a deep recursion is taken.
TEST(CallRule, SitesGiveWhatTheRuleGivesOnDeepPrograms) {
  std::size_t lines = 0;
  constexpr unsigned kPrograms = 150;
  for (unsigned seed = 1; seed <= kPrograms; ++seed) {
    const bool hostCalls = seed % 3 == 0;
    const std::string text = ProgramWriter(seed, hostCalls, true).program();
    const std::vector<std::string> byRule = run(text, false, hostCalls);
    const std::vector<std::string> bySites = run(text, true, hostCalls);
    ASSERT_EQ(bySites, byRule) << "seed " << seed << ", host calls " << hostCalls << ":\n" << text;
    lines += byRule.size() - 1;
  }
  // Each counted hundreds of levels, one line a level.
  EXPECT_GT(lines, kPrograms * 340);
}

// Calls in the arguments of calls count towards the evaluation depth as the
// rule counts them: each level of a count prints its number, then makes its
// next call in a print's argument inside 2000 nested sequences, so the
// limit falls some two thousand levels down, after the same line by the
// sites as by the rule; one evaluation a level more or less moves it.
TEST(CallRule, CallsInArgumentsCountTowardsTheEvaluationLimitAsTheRuleCounts) {
  std::string text = "main:\n  @count:\n    n: 1\ncount:\n  - @print:\n      msg: @n\n";
  std::string indent = "  ";
  for (int i = 0; i < 2000; ++i) {
    text += indent + "-\n";
    indent += "  ";
  }
  text += indent +
          "- @print: msg: @next: x\n"
          "next:\n"
          "  @if:\n"
          "    cond:\n      @nequal:\n        lhs: @n\n        rhs: 5000\n"
          "    then:\n"
          "      - @count:\n          n:\n            @add:\n"
          "              lhs: @n\n              rhs: 1\n";
  Arena arena;
  const Yaml_Element* root = loadYaml("", text, arena);
  std::vector<std::string> ends;
  for (const bool sites : {false, true}) {
    YamlLangRunner runner(nullptr, root);
    std::size_t lines = 0;
    std::string last;
    runner.setOutput([&](std::string_view line) {
      ++lines;
      last = line;
    });
    runner.useCallSites(sites);
    std::string end = "no failure";
    runOnNextSegment([&] {
      try {
        runner.callMethod("@main");
      } catch (const YamlLangError& e) {
        end = e.getMessage();
      }
    });
    ends.push_back(end + " after " + std::to_string(lines) + " lines, the last " + last);
  }
  EXPECT_EQ(ends[1], ends[0]);
  EXPECT_EQ(ends[0].rfind(evaluationDepthMessage(), 0), 0u) << ends[0];
}

// Callees that end leave the chain's index: a count ten levels deep reads
// "y" from far up, through the index, after its recursion; the second,
// whose contexts take the same blocks, binds no "y" and fails at its first
// read, by the sites and by the rule.
TEST(CallRule, EndedCalleesAnswerNoLookupAgain) {
  const std::string text = R"(main:
  - @deep:
      k: 1
      y: old
  - @deep:
      k: 1
deep:
  - @if:
      cond:
        @nequal:
          lhs: @k
          rhs: 10
      then:
        - @deep:
            k:
              @add:
                lhs: @k
                rhs: 1
  - @print:
      msg: @y
)";
  std::vector<std::string> expected(10, "old");
  expected.push_back("failure variable \"y\" not found.");
  EXPECT_EQ(run(text, false, false), expected);
  EXPECT_EQ(run(text, true, false), expected);
}

// The rule alone on the counter a recursion makes, and the switch back.
TEST(CallRule, TheRuleAloneCountsAsTheSitesDo) {
  const std::string text = R"(main:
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
  const std::vector<std::string> expected{"1", "2", "3", "result "};
  EXPECT_EQ(run(text, false, false), expected);
  EXPECT_EQ(run(text, true, false), expected);
}

}  // namespace
}  // namespace kesp
