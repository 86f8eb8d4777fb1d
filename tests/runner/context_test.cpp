// SPDX-License-Identifier: MIT
// Contexts: variables and methods looked up along the chain of callers,
// output passed up to the runner, and the runners of built-ins.
#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "runner/builtins.h"
#include "runner/context.h"
#include "runner/method_runner.h"
#include "runner/runner.h"
#include "test_util.h"
#include "yaml/load.h"

namespace kesp {
namespace {

const Yaml_Scalar kOuter{"outer"};
const Yaml_Scalar kInner{"inner"};
const Yaml_Scalar kOther{"other"};
const Yaml_Scalar kEmpty{"empty name"};

const Yaml_Element* returnNull(YamlLangContext&) { return nullptr; }

// Bodies of every kind a lookup must see past: names defined (some twice on
// a path), only calls, a list; and a root entry.
constexpr std::string_view kBodies =
    "defines-f-g:\n  f: 1\n  g: 2\n  @call: x\n"
    "defines-g-h:\n  g: 3\n  h: 4\n"
    "only-calls:\n  @f: x\n"
    "a-list:\n  - x\n"
    "root:\n  f: 5\n";

TEST(SharedValues, TextsAndTruth) {
  EXPECT_EQ(falseValue.getText(), "");
  EXPECT_EQ(trueValue.getText(), "1");
  EXPECT_FALSE(falseValue.getBool());
  EXPECT_TRUE(trueValue.getBool());
  EXPECT_EQ(callDepthMessage(), "call depth limit of 4000000 exceeded.");
  EXPECT_EQ(evaluationDepthMessage(), "evaluation depth limit of 4100000 exceeded.");
}

// A context's table against a plain map: slots first, a KeyTable beyond
// them; every find, every rebinding and the set forEach visits agree, and
// a binding's place stays where find first gave it.
TEST(Variables, TableAgreesWithAPlainMap) {
  // The last name is too long for a slot and must go to the KeyTable.
  const std::string names[] = {"",     "a",   "b",   "ab", "msg", "then",
                               "cond", "lhs", "rhs", "n",  std::string(70000, 'k')};
  const Yaml_Scalar values[] = {Yaml_Scalar{"0"}, Yaml_Scalar{"1"}, Yaml_Scalar{"2"}};
  std::mt19937 random(12);
  for (int round = 0; round < 200; ++round) {
    VariableTable table(HeapResource::instance());
    std::map<std::string, const Yaml_Element*> model;
    std::map<std::string, const Yaml_Element* const*> places;
    const int steps = static_cast<int>(random() % 14);
    for (int step = 0; step < steps; ++step) {
      const std::string& name = names[random() % std::size(names)];
      const Yaml_Element* value = &values[random() % std::size(values)];
      // A name not bound yet may also take the path for fresh bindings.
      if (!model.count(name) && random() % 2) {
        table.assignNew(name, value);
      } else {
        table.assign(name, value);
      }
      model[name] = value;
      if (!places.count(name)) places[name] = table.find(name);
      for (const std::string& probe : names) {
        const auto* found = std::as_const(table).find(probe);
        const auto it = model.find(probe);
        ASSERT_EQ(found != nullptr, it != model.end()) << probe;
        if (found) {
          EXPECT_EQ(*found, it->second) << probe;
          EXPECT_EQ(found, places[probe]) << probe;
        }
      }
      std::map<std::string, const Yaml_Element*> visited;
      table.forEach([&](std::string_view key, const Yaml_Element* const& v) {
        EXPECT_TRUE(visited.emplace(std::string(key), v).second) << key;
        return true;
      });
      EXPECT_EQ(visited, model);
    }
    // A visit that says stop ends the walk, and the walk says so.
    std::size_t seen = 0;
    EXPECT_EQ(table.forEach([&](std::string_view, const Yaml_Element*) { return ++seen < 1; }),
              model.empty());
    EXPECT_EQ(seen, model.empty() ? 0u : 1u);
  }
}

// runner <- outer <- inner <- builtIn: the innermost binding wins, lookup is
// exact, and the empty name is a name like any other.
TEST(Variables, LookupAlongTheChain) {
  YamlLangRunner runner(nullptr, &kOther);
  YamlLangMethodRunner outer(&runner, &kOther);
  outer.variables.assign("msg", &kOuter);
  outer.variables.assign("only-outer", &kOuter);
  outer.variables.assign("", &kEmpty);
  auto inner = std::make_unique<YamlLangMethodRunner>(&outer, &kOther);
  inner->variables.assign("msg", &kInner);
  YamlLangBuiltInFunctionRunner builtIn(inner.get(), &returnNull);

  EXPECT_EQ(builtIn.getVariable("msg"), &kInner);
  EXPECT_EQ(builtIn.getVariable("only-outer"), &kOuter);
  EXPECT_EQ(builtIn.getVariable(""), &kEmpty);
  expectThrowMessage<YamlLangError>([&] { builtIn.getVariable("Msg"); },
                                    "variable \"Msg\" not found.");
  expectThrowMessage<YamlLangError>([&] { builtIn.getVariable("ms"); },
                                    "variable \"ms\" not found.");
  EXPECT_EQ(outer.getVariable("msg"), &kOuter);

  inner.reset();  // the inner call has finished
  YamlLangBuiltInFunctionRunner later(&outer, &returnNull);
  EXPECT_EQ(later.getVariable("msg"), &kOuter);
}

// The lookups as the language defines them (chain_index.h): each context's
// own table (or own methods), then its caller's, and so on up the chain.
const Yaml_Element* walkedVariable(const YamlLangContext* ctx, std::string_view name) {
  return plainVariable(ctx, name);
}

ContextPtr walkedMethod(YamlLangContext* ctx, std::string_view name) {
  return plainMethod(ctx, ctx, name);
}

// What a found method runs: its body, or which built-in it is.
const void* whatRuns(const ContextPtr& method) {
  if (!method) return nullptr;
  if (auto* runner = dynamic_cast<YamlLangMethodRunner*>(method.get())) return runner->body;
  if (auto* function = dynamic_cast<YamlLangBuiltInFunctionRunner*>(method.get())) {
    return reinterpret_cast<const void*>(function->function);
  }
  const YamlLangContext& context = *method;
  return &typeid(context);
}

// A context of a host's own kind: it answers "rare" itself and the rest from
// its body, so lookups must ask it rather than assume what it holds.
class HostContext final : public YamlLangMethodRunner {
 public:
  using YamlLangMethodRunner::YamlLangMethodRunner;
  ContextPtr findOwnMethod(YamlLangContext* caller, std::string_view name) override {
    if (name == "rare") return ContextPtr(new (caller) YamlLangMethodRunner(caller, &kInner));
    return YamlLangMethodRunner::findOwnMethod(caller, name);
  }
};

// Random trees of contexts, far deeper than the callers a lookup asks
// directly, changed between lookups the way a run or a host may change
// them: calls with all kinds of bodies begin and end on any branch, tables
// gain and replace entries while their contexts run (on half the seeds:
// such changes make the variable index start again, which would hide the
// other cases), values are written through find. Every lookup of a
// variable or a method must agree with the plain walk.
TEST(Lookups, AgreeWithThePlainWalkWhateverHappensBetweenThem) {
  Arena arena;
  const Yaml_Element* doc = loadYaml("", "defines-f-g:\n  f: 1\n  g: 2\n  @call: x\n"
                                         "defines-g-h:\n  g: 3\n  h: 4\n"
                                         "only-calls:\n  @f: x\n"
                                         "a-list:\n  - x\n"
                                         "defines-rare:\n  rare: 6\n"
                                         "root:\n  f: 5\n", arena);
  // Weighted so that a lookup of "rare" often passes the contexts asked
  // directly without an answer.
  const Yaml_Element* bodies[] = {doc->get("defines-f-g"), doc->get("defines-g-h"),
                                  doc->get("defines-f-g"), doc->get("defines-g-h"),
                                  doc->get("defines-f-g"), doc->get("defines-g-h"),
                                  doc->get("only-calls"),  doc->get("a-list"),
                                  doc->get("defines-rare"), &kOther};
  const Yaml_Scalar values[] = {Yaml_Scalar{"v0"}, Yaml_Scalar{"v1"}, Yaml_Scalar{"v2"},
                                Yaml_Scalar{"v3"}};
  const std::string_view names[] = {"a", "b", "c", "d", "unbound"};
  const std::string_view methods[] = {"f", "g", "h", "rare", "print", "@call", "@f", "missing"};
  for (unsigned seed = 1; seed <= 50; ++seed) {
    const bool hostWrites = seed % 2 == 0;
    std::mt19937 random(seed);
    auto pick = [&random](std::size_t n) {
      return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    YamlLangRunner runner(nullptr, doc->get("root"));
    runner.setOutput([](std::string_view) {});
    runner.callbacks.assign("h", [](YamlLangContext&) -> const Yaml_Element* { return &kOther; });
    // Live contexts; a context is only ever ended after its children.
    std::vector<ContextPtr> live;
    std::vector<std::size_t> children{0};
    auto contextAt = [&](std::size_t i) -> YamlLangContext& {
      return i == 0 ? static_cast<YamlLangContext&>(runner) : *live[i - 1];
    };
    std::size_t mismatches = 0;
    std::size_t lookups = 0;
    for (int step = 0; step < 4000; ++step) {
      const std::size_t count = live.size() + 1;
      switch (pick(12)) {
        case 0: case 1: case 2: case 3: {  // a call, mostly from the newest context
          const std::size_t from = pick(4) != 0 ? count - 1 : pick(count);
          YamlLangContext* parent = &contextAt(from);
          const Yaml_Element* body = bodies[pick(std::size(bodies))];
          ContextPtr callee;
          switch (pick(12)) {
            case 0: callee.reset(new (parent) HostContext(parent, body)); break;
            case 1: callee.reset(new (parent) YamlLangBuiltInFunctionRunner(parent, &returnNull)); break;
            default: callee.reset(new (parent) YamlLangMethodRunner(parent, body));
          }
          if (pick(2) == 0) callee->variables.assign(names[pick(4)], &values[pick(4)]);
          ++children[from];
          live.push_back(std::move(callee));
          children.push_back(0);
          break;
        }
        case 4: {  // the newest context that has no calls running ends
          for (std::size_t i = live.size(); i > 0; --i) {
            if (children[i] != 0) continue;
            std::size_t parent = 0;
            while (&contextAt(parent) != live[i - 1]->parent) ++parent;
            --children[parent];
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(i - 1));
            children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
            break;
          }
          break;
        }
        case 5: {  // a running context gains or replaces a variable
          if (hostWrites) contextAt(pick(count)).variables.assign(names[pick(4)], &values[pick(4)]);
          break;
        }
        case 6: {  // a value is replaced in place
          if (!hostWrites) break;
          if (const Yaml_Element** slot = contextAt(pick(count)).variables.find(names[pick(4)])) {
            *slot = &values[pick(4)];
          }
          break;
        }
        case 7: case 8: {
          YamlLangContext& from = contextAt(pick(5) != 0 ? count - 1 : pick(count));
          const std::string_view name = methods[pick(std::size(methods))];
          if (whatRuns(from.findMethod(&from, name)) != whatRuns(walkedMethod(&from, name))) {
            ++mismatches;
          }
          // Where the chain leaves a call to the root, the root's own answer
          // must be the walk's.
          if (from.rootAnswers(name) &&
              whatRuns(runner.findOwnMethod(&from, name)) != whatRuns(walkedMethod(&from, name))) {
            ++mismatches;
          }
          ++lookups;
          break;
        }
        default: {
          YamlLangContext& from = contextAt(pick(5) != 0 ? count - 1 : pick(count));
          const std::string_view name = names[pick(5)];
          const Yaml_Element* expected = walkedVariable(&from, name);
          const Yaml_Element* found = nullptr;
          try {
            found = from.getVariable(name);
          } catch (const YamlLangError& e) {
            if (e.getMessage() != "variable \"" + std::string(name) + "\" not found.") ++mismatches;
          }
          if (found != expected) ++mismatches;
          ++lookups;
        }
      }
    }
    EXPECT_EQ(mismatches, 0u) << "seed " << seed << ", " << lookups << " lookups";
    while (!live.empty()) live.pop_back();  // children before their callers
  }
}

// The runners the language makes for its own calls say which names they
// answer, and lookups skip them on that word: chains of them far deeper
// than the callers asked directly, with bodies that recur, that hold only
// calls or are lists, and built-ins in between, must answer every lookup,
// from any context on the chain, as the plain walk does.
TEST(Lookups, OverTheLanguagesOwnRunnersAgreeWithThePlainWalk) {
  Arena arena;
  const Yaml_Element* doc = loadYaml("", kBodies, arena);
  const Yaml_Element* bodies[] = {doc->get("defines-f-g"), doc->get("defines-g-h"),
                                  doc->get("defines-f-g"), doc->get("only-calls"),
                                  doc->get("only-calls"),  doc->get("a-list"), &kOther};
  const Yaml_Scalar values[] = {Yaml_Scalar{"v0"}, Yaml_Scalar{"v1"}};
  const std::string_view names[] = {"a", "b", "unbound"};
  const std::string_view methods[] = {"f", "g", "h", "print", "@call", "@f", "missing"};
  std::size_t leftToRoot = 0;  // lookups the chain left to the root
  for (unsigned seed = 1; seed <= 20; ++seed) {
    std::mt19937 random(seed);
    auto pick = [&random](std::size_t n) {
      return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    YamlLangRunner runner(nullptr, doc->get("root"));
    runner.setOutput([](std::string_view) {});
    runner.callbacks.assign("h", [](YamlLangContext&) -> const Yaml_Element* { return &kOther; });
    std::vector<ContextPtr> chain;  // calls in progress, innermost last
    auto at = [&](std::size_t i) -> YamlLangContext& {
      return i == 0 ? static_cast<YamlLangContext&>(runner) : *chain[i - 1];
    };
    std::size_t mismatches = 0;
    for (int step = 0; step < 3000; ++step) {
      YamlLangContext& from = at(pick(4) != 0 ? chain.size() : pick(chain.size() + 1));
      switch (pick(8)) {
        case 0: case 1: case 2: {  // a call, or a return on a long chain
          if (chain.size() > 40 && pick(2) == 0) {
            chain.pop_back();
            break;
          }
          YamlLangContext* top = &at(chain.size());
          ContextPtr callee;
          if (pick(6) == 0) callee.reset(new (top) YamlLangBuiltInFunctionRunner(top, &returnNull));
          else callee.reset(new (top) YamlLangBodyRunner(top, bodies[pick(std::size(bodies))]));
          if (pick(2) == 0) callee->variables.assign(names[pick(2)], &values[pick(2)]);
          chain.push_back(std::move(callee));
          break;
        }
        case 3: {
          if (!chain.empty()) chain.pop_back();
          break;
        }
        case 4: case 5: {
          const std::string_view name = methods[pick(std::size(methods))];
          if (whatRuns(from.findMethod(&from, name)) != whatRuns(plainMethod(&from, &from, name))) {
            ++mismatches;
          }
          if (from.rootAnswers(name)) {
            ++leftToRoot;
            if (whatRuns(runner.findOwnMethod(&from, name)) !=
                whatRuns(plainMethod(&from, &from, name))) {
              ++mismatches;
            }
          }
          break;
        }
        default: {
          const std::string_view name = names[pick(std::size(names))];
          const Yaml_Element* found = nullptr;
          try {
            found = from.getVariable(name);
          } catch (const YamlLangError&) {
          }
          if (found != plainVariable(&from, name)) ++mismatches;
        }
      }
    }
    EXPECT_EQ(mismatches, 0u) << "seed " << seed;
    while (!chain.empty()) chain.pop_back();  // children before their callers
  }
  EXPECT_GT(leftToRoot, 100u);
}

// "if" may run its body in one context that binds its arguments and counts
// for two levels, in place of its own context and the body's below it. Two
// chains built alike, one with the pairs and one with such contexts, far
// deeper than the callers asked directly: every lookup from a context of
// one must find what it finds from the same place in the other, and what
// the plain walk finds; depths must be the same.
TEST(Lookups, FromOneContextForIfAndItsBodyAgreeWithThePair) {
  Arena arena;
  const Yaml_Element* doc = loadYaml("", kBodies, arena);
  const Yaml_Element* bodies[] = {doc->get("defines-f-g"), doc->get("defines-g-h"),
                                  doc->get("only-calls"), doc->get("a-list"), &kOther};
  const Yaml_Scalar values[] = {Yaml_Scalar{"v0"}, Yaml_Scalar{"v1"}, Yaml_Scalar{"yes"}};
  const std::string_view names[] = {"cond", "then", "a", "b", "unbound"};
  const std::string_view methods[] = {"f", "g", "h", "if", "@call", "@f", "missing"};
  std::size_t merged = 0;
  for (unsigned seed = 1; seed <= 20; ++seed) {
    std::mt19937 random(seed);
    auto pick = [&random](std::size_t n) {
      return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    YamlLangRunner pairRunner(nullptr, doc->get("root"));
    YamlLangRunner oneRunner(nullptr, doc->get("root"));
    for (YamlLangRunner* runner : {&pairRunner, &oneRunner}) {
      runner->setOutput([](std::string_view) {});
      runner->callbacks.assign("h", [](YamlLangContext&) -> const Yaml_Element* { return &kOther; });
    }
    // Calls in progress, innermost last; a pair's call holds two contexts.
    std::vector<std::vector<ContextPtr>> pairs;
    std::vector<ContextPtr> ones;
    auto endCall = [&] {  // the innermost call ends, its body's context first
      while (!pairs.back().empty()) pairs.back().pop_back();
      pairs.pop_back();
      ones.pop_back();
    };
    auto pairAt = [&](std::size_t i) -> YamlLangContext& {
      return i == 0 ? static_cast<YamlLangContext&>(pairRunner) : *pairs[i - 1].back();
    };
    auto oneAt = [&](std::size_t i) -> YamlLangContext& {
      return i == 0 ? static_cast<YamlLangContext&>(oneRunner) : *ones[i - 1];
    };
    std::size_t mismatches = 0;
    for (int step = 0; step < 3000; ++step) {
      const std::size_t at = pick(4) != 0 ? ones.size() : pick(ones.size() + 1);
      YamlLangContext& fromPair = pairAt(at);
      YamlLangContext& fromOne = oneAt(at);
      switch (pick(8)) {
        case 0: case 1: case 2: {  // a call, or a return on a long chain
          if (ones.size() > 40 && pick(2) == 0) {
            endCall();
            break;
          }
          YamlLangContext* pairTop = &pairAt(ones.size());
          YamlLangContext* oneTop = &oneAt(ones.size());
          const Yaml_Element* body = bodies[pick(std::size(bodies))];
          std::vector<ContextPtr> call;
          ContextPtr one;
          if (pick(2) == 0) {  // "if", binding cond, then and perhaps more
            ++merged;
            call.emplace_back(new (pairTop) YamlLangBuiltInFunctionRunner(pairTop, &ifBuiltIn));
            one.reset(new (oneTop) YamlLangBodyRunner(oneTop, body, 2));
            const std::size_t bound = 2 + pick(3);
            for (std::size_t i = 0; i < bound; ++i) {
              const Yaml_Element* value = i == 1 ? body : &values[pick(std::size(values))];
              call.back()->variables.assign(names[i], value);
              one->variables.assign(names[i], value);
            }
            call.emplace_back(new (call.back().get()) YamlLangBodyRunner(call.back().get(), body));
          } else {
            call.emplace_back(new (pairTop) YamlLangBodyRunner(pairTop, body));
            one.reset(new (oneTop) YamlLangBodyRunner(oneTop, body));
            if (pick(2) == 0) {
              const std::string_view name = names[pick(4)];
              const Yaml_Element* value = &values[pick(std::size(values))];
              call.back()->variables.assign(name, value);
              one->variables.assign(name, value);
            }
          }
          pairs.push_back(std::move(call));
          ones.push_back(std::move(one));
          if (pairAt(ones.size()).depth != oneAt(ones.size()).depth) ++mismatches;
          break;
        }
        case 3: {
          if (!ones.empty()) endCall();
          break;
        }
        case 4: case 5: {
          const std::string_view name = methods[pick(std::size(methods))];
          const void* expected = whatRuns(plainMethod(&fromPair, &fromPair, name));
          if (whatRuns(fromPair.findMethod(&fromPair, name)) != expected) ++mismatches;
          if (whatRuns(fromOne.findMethod(&fromOne, name)) != expected) ++mismatches;
          if (whatRuns(plainMethod(&fromOne, &fromOne, name)) != expected) ++mismatches;
          break;
        }
        default: {
          const std::string_view name = names[pick(std::size(names))];
          auto lookup = [name](YamlLangContext& from) -> const Yaml_Element* {
            try {
              return from.getVariable(name);
            } catch (const YamlLangError&) {
              return nullptr;
            }
          };
          const Yaml_Element* expected = plainVariable(&fromPair, name);
          if (lookup(fromPair) != expected || lookup(fromOne) != expected ||
              plainVariable(&fromOne, name) != expected) {
            ++mismatches;
          }
        }
      }
    }
    EXPECT_EQ(mismatches, 0u) << "seed " << seed;
    while (!ones.empty()) endCall();  // children before their callers
  }
  EXPECT_GT(merged, 1000u);
}

// Bodies too large to be walked at each question: many methods beside a
// call, many calls and nothing else, two bodies that share names and recur
// by turns, each entered again and again along chains far deeper than the
// callers asked directly. Every method lookup must agree with the plain
// walk, and the call each hash makes with the walk of its table.
TEST(Lookups, OverLargeRecurringBodiesAgreeWithThePlainWalk) {
  std::string text;
  auto body = [&text](const std::string& name, int methods, int calls, const std::string& prefix) {
    text += name + ":\n";
    for (int i = 0; i < methods; ++i) text += "  " + prefix + std::to_string(i) + ": " + name + "\n";
    for (int i = 0; i < calls; ++i) text += "  @" + prefix + "call" + std::to_string(i) + ": x\n";
  };
  body("wide", 40, 1, "w");
  body("calls", 0, 30, "c");
  body("ping", 20, 1, "s");  // ping and pong share their names s0 ... s19
  body("pong", 20, 1, "s");
  body("odd", 12, 0, "o");  // its own names, and s15 of ping and pong
  text += "  s15: odd\n";
  // Small bodies that answer none of the names looked up: a few of them in
  // a row send a lookup to the index.
  for (int i = 0; i < 8; ++i) body("filler" + std::to_string(i), 1, 0, "f" + std::to_string(i));
  text += "root:\n  w3: root\n  o2: root\n";
  Arena arena;
  const Yaml_Element* doc = loadYaml("", text, arena);
  const Yaml_Element* bodies[] = {doc->get("wide"), doc->get("calls"), doc->get("ping"),
                                  doc->get("pong"), doc->get("ping"),  doc->get("pong"),
                                  doc->get("odd"),  &kOther};
  for (const Yaml_Element* b : bodies) {
    if (!b->isHash()) continue;
    const CallEntry plain = plainCall(b->getMap());
    YamlLangRunner runner(nullptr, doc->get("root"));
    for (int again = 0; again < 3; ++again) {
      const CallEntry cached = runner.callOf(b->getMap());
      EXPECT_EQ(cached.key, plain.key);
      EXPECT_EQ(cached.arguments, plain.arguments);
    }
  }
  const std::string_view methods[] = {"w3", "w39", "s0", "s15", "s19", "o2", "o11",
                                      "print", "@wcall0", "@ccall7", "@scall0", "missing"};
  for (unsigned seed = 1; seed <= 20; ++seed) {
    std::mt19937 random(seed);
    auto pick = [&random](std::size_t n) {
      return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    YamlLangRunner runner(nullptr, doc->get("root"));
    runner.setOutput([](std::string_view) {});
    std::vector<ContextPtr> chain;  // calls in progress, innermost last
    auto at = [&](std::size_t i) -> YamlLangContext& {
      return i == 0 ? static_cast<YamlLangContext&>(runner) : *chain[i - 1];
    };
    std::size_t mismatches = 0;
    for (int step = 0; step < 3000; ++step) {
      YamlLangContext& from = at(pick(4) != 0 ? chain.size() : pick(chain.size() + 1));
      switch (pick(8)) {
        case 0: case 1: case 2: {  // a call, mostly ping and pong by turns
          if (chain.size() > 60 && pick(2) == 0) {
            chain.resize(chain.size() - 1 - pick(std::min<std::size_t>(chain.size(), 20)));
            break;
          }
          YamlLangContext* top = &at(chain.size());
          const Yaml_Element* b;
          switch (pick(3)) {
            case 0: b = bodies[2 + chain.size() % 2]; break;
            case 1: b = doc->get("filler" + std::to_string(pick(8))); break;
            default: b = bodies[pick(std::size(bodies))];
          }
          ContextPtr callee;
          if (pick(8) == 0) callee.reset(new (top) HostContext(top, b));
          else callee.reset(new (top) YamlLangBodyRunner(top, b));
          chain.push_back(std::move(callee));
          break;
        }
        case 3: {
          if (!chain.empty()) chain.pop_back();
          break;
        }
        default: {
          const std::string_view name = methods[pick(std::size(methods))];
          if (whatRuns(from.findMethod(&from, name)) != whatRuns(plainMethod(&from, &from, name))) {
            ++mismatches;
          }
        }
      }
    }
    EXPECT_EQ(mismatches, 0u) << "seed " << seed;
    while (!chain.empty()) chain.pop_back();  // children before their callers
  }
}

// Many bodies that define one name, each entered along chains far deeper
// than the callers asked directly, with bodies that define other names in
// between: the index keeps its last answer for such a name, so lookups
// follow calls, returns of many contexts at once, and lookups from contexts
// above the innermost, and every one must agree with the plain walk.
TEST(Lookups, OverManyBodiesThatDefineOneNameAgreeWithThePlainWalk) {
  std::string text;
  for (int i = 0; i < 24; ++i) {
    const std::string id = std::to_string(i);
    for (const std::string& line : {"d" + id + ":", "  x: d" + id, "  n" + id + ": d" + id}) {
      text += line;
      text += '\n';
    }
  }
  for (int i = 0; i < 16; ++i) {
    const std::string id = std::to_string(i);
    for (const std::string& line : {"filler" + id + ":", "  f" + id + ": 1"}) {
      text += line;
      text += '\n';
    }
  }
  text += "root:\n  x: root\n";
  Arena arena;
  const Yaml_Element* doc = loadYaml("", text, arena);
  std::vector<const Yaml_Element*> many;
  std::vector<const Yaml_Element*> fillers;
  doc->getMap().forEach([&](std::string_view key, const Yaml_Element* value) {
    if (key.front() == 'd') many.push_back(value);
    if (key.front() == 'f') fillers.push_back(value);
    return true;
  });
  ASSERT_EQ(many.size(), 24u);
  ASSERT_EQ(fillers.size(), 16u);
  const std::string_view methods[] = {"x", "x", "x", "n3", "n17", "f2", "print", "missing"};
  for (unsigned seed = 1; seed <= 20; ++seed) {
    std::mt19937 random(seed);
    auto pick = [&random](std::size_t n) {
      return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    YamlLangRunner runner(nullptr, doc->get("root"));
    runner.setOutput([](std::string_view) {});
    std::vector<ContextPtr> chain;  // calls in progress, innermost last
    auto at = [&](std::size_t i) -> YamlLangContext& {
      return i == 0 ? static_cast<YamlLangContext&>(runner) : *chain[i - 1];
    };
    std::size_t mismatches = 0;
    for (int step = 0; step < 4000; ++step) {
      switch (pick(12)) {
        case 0: case 1: case 2: case 3: case 4: case 5: {  // a call: one of the many, a filler, another
          if (chain.size() > 160 && pick(2) == 0) {
            chain.resize(chain.size() - 1 - pick(std::min<std::size_t>(chain.size(), 40)));
            break;
          }
          YamlLangContext* top = &at(chain.size());
          const std::size_t kind = pick(8);
          const Yaml_Element* b = kind < 2   ? many[pick(many.size())]
                                  : kind < 7 ? fillers[pick(fillers.size())]
                                             : &kOther;
          ContextPtr callee;
          if (pick(10) == 0) callee.reset(new (top) HostContext(top, b));
          else callee.reset(new (top) YamlLangBodyRunner(top, b));
          chain.push_back(std::move(callee));
          break;
        }
        case 6: {  // returns, one or many
          const std::size_t returns = pick(4) == 0 ? 1 + pick(30) : 1;
          chain.resize(chain.size() - std::min(chain.size(), returns));
          break;
        }
        default: {
          YamlLangContext& from = at(pick(4) != 0 ? chain.size() : pick(chain.size() + 1));
          const std::string_view name = methods[pick(std::size(methods))];
          if (whatRuns(from.findMethod(&from, name)) != whatRuns(plainMethod(&from, &from, name))) {
            ++mismatches;
          }
        }
      }
    }
    EXPECT_EQ(mismatches, 0u) << "seed " << seed;
    while (!chain.empty()) chain.pop_back();  // children before their callers
  }
}

TEST(Contexts, DepthCountsTheChain) {
  YamlLangRunner runner(nullptr, &kOther);
  YamlLangMethodRunner a(&runner, &kOther);
  YamlLangBuiltInFunctionRunner b(&a, &returnNull);
  EXPECT_EQ(runner.depth, 1u);
  EXPECT_EQ(a.depth, 2u);
  EXPECT_EQ(b.depth, 3u);
  EXPECT_EQ(&b.chainRoot(), &runner);
  EXPECT_EQ(&rootRunner(b), &runner);
}

// A host's context whose own constructor fails after the base's has run.
class FailingHostContext final : public YamlLangMethodRunner {
 public:
  FailingHostContext(YamlLangContext* parent, const Yaml_Element* body)
      : YamlLangMethodRunner(parent, body) {
    throw YamlLangError("host context refused");
  }
};

const Yaml_Element* bodyMadeBeside(YamlLangContext* parent, std::vector<ContextPtr>& made) {
  made.emplace_back(new (parent) YamlLangBodyRunner(parent, &kInner));
  return &kOther;
}

// Blocks go back where they came from however a context was made: from the
// pool, from the heap under a parent, while another context's constructor
// arguments are evaluated, or by a constructor that fails in the base (the
// depth limit) or after it. A block given back to the wrong place fails
// here; one handed out twice shows when its bindings are overwritten.
TEST(Contexts, BlocksGoBackWhereTheyCameFrom) {
  YamlLangRunner runner(nullptr, &kOther);
  std::vector<ContextPtr> made;
  for (int round = 0; round < 3; ++round) {
    made.emplace_back(new (&runner) YamlLangBodyRunner(&runner, bodyMadeBeside(&runner, made)));
    made.emplace_back(new YamlLangBodyRunner(&runner, &kOther));
    EXPECT_THROW_MSG(FailingHostContext(&runner, &kOther), YamlLangError, "host context refused");
    EXPECT_THROW_MSG(ContextPtr(new (&runner) FailingHostContext(&runner, &kOther)), YamlLangError,
                     "host context refused");
    EXPECT_THROW_MSG(ContextPtr(new (&runner) YamlLangBodyRunner(&runner, &kOther, kMaxCallDepth)),
                     YamlLangError, callDepthMessage());
    for (std::size_t i = 0; i < made.size(); ++i) {
      made[i]->variables.assign("i", i % 2 ? &kInner : &kOuter);
    }
    for (std::size_t i = 0; i < made.size(); ++i) {
      EXPECT_EQ(made[i]->getVariable("i"), i % 2 ? &kInner : &kOuter) << i;
    }
    // Every other one goes, so that the next round reuses their blocks.
    for (std::size_t i = made.size(); i-- > 0;) {
      if (i % 2) made.erase(made.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

// A chain in which the same method body recurs, so lookups must pass over
// several contexts that cannot answer and still stop at the right one.
TEST(MethodLookup, FindsTheNearestDefinitionAndParentsToTheCaller) {
  Arena arena;
  const Yaml_Element* doc = loadYaml("", R"(top:
  m1: top m1
  m2: top m2
  top: top top
  print: top print
h1:
  m1: h1 m1
  @m2: x
h2:
  m2: h2 m2
  @m1: x
list:
  - a
)",
                                     arena);
  const Yaml_Element* h1 = doc->get("h1");
  const Yaml_Element* h2 = doc->get("h2");
  const Yaml_Element* list = doc->get("list");

  // runner(top) <- a(h1) <- b(h2) <- c(h1) <- d(h1) <- e(built-in) <- f(list)
  YamlLangRunner runner(nullptr, doc->get("top"));
  runner.setOutput([](std::string_view) {});
  YamlLangMethodRunner a(&runner, h1);
  YamlLangMethodRunner b(&a, h2);
  YamlLangMethodRunner c(&b, h1);
  YamlLangMethodRunner d(&c, h1);
  YamlLangBuiltInFunctionRunner e(&d, &returnNull);
  YamlLangMethodRunner f(&e, list);

  struct Case {
    std::string_view name;
    const Yaml_Element* body;  // null: a built-in function runner
  };
  const Case cases[] = {
      {"m1", h1->get("m1")},
      {"m2", h2->get("m2")},
      {"top", doc->get("top")->get("top")},
      {"print", doc->get("top")->get("print")},  // methods hide built-ins
      {"add", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    ContextPtr found = f.findMethod(&f, c.name);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->parent, &f);
    auto* method = dynamic_cast<YamlLangMethodRunner*>(found.get());
    if (c.body) {
      ASSERT_NE(method, nullptr);
      EXPECT_EQ(method->body, c.body);
    } else {
      EXPECT_NE(dynamic_cast<YamlLangBuiltInFunctionRunner*>(found.get()), nullptr);
    }
  }
  // Searching from higher up sees only what is above.
  ContextPtr fromB = b.findMethod(&f, "m1");
  ASSERT_NE(fromB, nullptr);
  EXPECT_EQ(static_cast<YamlLangMethodRunner&>(*fromB).body, h1->get("m1"));
  EXPECT_EQ(fromB->parent, &f);
  // Lookup is exact, and call keys are entries like any other.
  EXPECT_EQ(f.findMethod(&f, "M1"), nullptr);
  EXPECT_EQ(f.findMethod(&f, "absent"), nullptr);
  ContextPtr callKey = f.findMethod(&f, "@m2");
  ASSERT_NE(callKey, nullptr);
  EXPECT_EQ(static_cast<YamlLangMethodRunner&>(*callKey).body, h1->get("@m2"));
}

const Yaml_Element* answerOuter(YamlLangContext&) { return &kOuter; }
const Yaml_Element* answerInner(YamlLangContext&) { return &kInner; }

// The runner remembers what a name resolves to; whatever is registered or
// re-registered between two lookups, and whatever text a name's place holds
// by then, each lookup gives what resolveCall gives.
TEST(MethodLookup, AtTheRunnerAgreesWithResolveCallWhateverChangesBetween) {
  Arena arena;
  const Yaml_Element* doc = loadYaml("", "a: 1\nhidden: 2\n", arena);
  YamlLangRunner runner(nullptr, doc);
  const std::string pool[] = {"a", "hidden", "f", "g", "x", "", "a-name-longer-than-any-memo-holds"};
  const Yaml_Element* const answers[] = {&kOuter, &kInner, &kOther};
  std::string place;
  place.reserve(64);  // one place whose text changes under the same address
  std::mt19937 random(7);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  std::size_t checked = 0;
  for (int step = 0; step < 3000; ++step) {
    const std::string& name = pool[pick(std::size(pool))];
    switch (pick(6)) {
      case 0: runner.functions.assign(name, pick(2) ? &answerOuter : &answerInner); break;
      case 1: {
        const Yaml_Element* answer = answers[pick(std::size(answers))];
        runner.callbacks.assign(name, [answer](YamlLangContext&) { return answer; });
        break;
      }
      case 2: place.assign(name); break;
      default: {
        const std::string_view asked = pick(2) ? std::string_view(place) : std::string_view(name);
        const YamlLangRunner::CallTarget target = runner.resolveCall(nullptr, asked);
        ContextPtr found = runner.findOwnMethod(&runner, asked);
        SCOPED_TRACE(std::string(asked));
        ++checked;
        switch (target.kind) {
          case YamlLangRunner::CallTarget::Nothing: EXPECT_EQ(found, nullptr); break;
          case YamlLangRunner::CallTarget::OwnEntry:
          case YamlLangRunner::CallTarget::DocumentMethod: {
            auto* body = dynamic_cast<YamlLangBodyRunner*>(found.get());
            ASSERT_NE(body, nullptr);
            EXPECT_EQ(body->body, target.method);
            break;
          }
          case YamlLangRunner::CallTarget::Function: {
            auto* function = dynamic_cast<YamlLangBuiltInFunctionRunner*>(found.get());
            ASSERT_NE(function, nullptr);
            EXPECT_EQ(function->function, *target.function);
            break;
          }
          case YamlLangRunner::CallTarget::Callback:
            ASSERT_NE(dynamic_cast<YamlLangBuiltInDelegateRunner*>(found.get()), nullptr);
            EXPECT_EQ(found->run(), (*target.callback)(runner));
            break;
        }
      }
    }
  }
  EXPECT_GT(checked, 1000u);
}

TEST(Callbacks, FunctionsHideCallbacksAndCallbacksSeeTheirCall) {
  YamlLangRunner runner(nullptr, &kOther);
  runner.setOutput([](std::string_view) {});
  YamlLangContext* seenParent = nullptr;
  const Yaml_Element* seenArgument = nullptr;
  runner.callbacks.assign("probe", [&](YamlLangContext& call) -> const Yaml_Element* {
    seenParent = call.parent;
    seenArgument = call.getVariable("msg");
    return &trueValue;
  });
  runner.callbacks.assign("add", [](YamlLangContext&) -> const Yaml_Element* { return &kOther; });

  YamlLangMethodRunner caller(&runner, &kOther);
  caller.variables.assign("msg", &kOuter);
  ContextPtr probe = caller.findMethod(&caller, "probe");
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->run(), &trueValue);
  EXPECT_EQ(seenParent, &caller);
  EXPECT_EQ(seenArgument, &kOuter);

  ContextPtr add = caller.findMethod(&caller, "add");
  ASSERT_NE(add, nullptr);
  EXPECT_NE(dynamic_cast<YamlLangBuiltInFunctionRunner*>(add.get()), nullptr);
}

TEST(Output, TravelsToTheRunnersSink) {
  YamlLangRunner runner(nullptr, &kOther);
  std::vector<std::string> lines;
  runner.setOutput([&](std::string_view text) { lines.emplace_back(text); });
  YamlLangMethodRunner a(&runner, &kOther);
  YamlLangBuiltInFunctionRunner b(&a, &returnNull);
  b.writeOutput("deep");
  runner.writeOutput("top");
  EXPECT_EQ(lines, (std::vector<std::string>{"deep", "top"}));
}

TEST(CallerErrors, AreReportedAsInternalErrors) {
  // A chain whose root is not a runner has nowhere to write.
  YamlLangMethodRunner root(nullptr, &kOther);
  YamlLangMethodRunner child(&root, &kOther);
  EXPECT_THROW(child.writeOutput("x"), InternalError);

  YamlLangRunner runner(nullptr, &kOther);
  YamlLangMethodRunner a(&runner, &kOther);
  EXPECT_THROW(a.writeOutput("before setOutput"), InternalError);
  EXPECT_THROW(runner.callMethod("main"), InternalError);
  EXPECT_THROW(runner.callMethod(""), InternalError);

  YamlLangBuiltInFunctionRunner nullFunction(&a, &returnNull);
  EXPECT_THROW(nullFunction.run(), InternalError);
  YamlLangBuiltInDelegateRunner nullCallback(
      &a, [](YamlLangContext&) -> const Yaml_Element* { return nullptr; });
  EXPECT_THROW(nullCallback.run(), InternalError);
  YamlLangBuiltInDelegateRunner emptyCallback(&a, BuiltInCallback{});
  EXPECT_THROW(emptyCallback.run(), InternalError);
}

}  // namespace
}  // namespace kesp
