// SPDX-License-Identifier: MIT
// The trace chain kesp-check's runs keep: read back as a plain stack of
// frames would read, and left by a failure for its report.
#include "runner/trace.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "yaml/arena.h"
#include "yaml/load.h"

namespace kesp::trace {
namespace {

// The plain rule: a frame per entry, innermost last.
struct ModelFrame {
  FrameKind kind;
  const Yaml_Element* node;
  const Yaml_Element* source;
  std::string_view key;
};

// What a failure in the model's innermost frame records, read off the vector.
Failure describeModel(const std::vector<ModelFrame>& chain) {
  Failure f;
  f.taken = true;
  if (chain.empty()) return f;
  const std::size_t top = chain.size() - 1;
  f.innerKind = chain[top].kind;
  f.inner = chain[top].node;
  if (chain[top].kind == FrameKind::Call) {
    for (std::size_t i = top; i-- > 0 && chain[i].kind == FrameKind::Call;) {
      if (f.callerCount < Failure::kCallers) f.callers[f.callerCount++] = chain[i].node;
      else ++f.moreCallers;
    }
  }
  for (std::size_t i = top + 1; i-- > 0;) {
    const ModelFrame& m = chain[i];
    if (m.kind != FrameKind::Transform && m.kind != FrameKind::Walk) continue;
    f.source = m.source;
    const ModelFrame* walk = m.kind == FrameKind::Walk ? &m : i > 0 ? &chain[i - 1] : nullptr;
    if (walk && walk->kind == FrameKind::Walk && walk->source && walk->source->isHash() &&
        walk->key.data()) {
      f.sourceKey = walk->key;
      f.sourceKeyed = true;
    }
    break;
  }
  return f;
}

void expectSame(const Failure& got, const Failure& want, int step) {
  SCOPED_TRACE(step);
  EXPECT_EQ(got.innerKind, want.innerKind);
  EXPECT_EQ(got.inner, want.inner);
  EXPECT_EQ(got.source, want.source);
  EXPECT_EQ(got.sourceKeyed, want.sourceKeyed);
  EXPECT_EQ(got.sourceKey.data(), want.sourceKey.data());
  EXPECT_EQ(got.sourceKey.size(), want.sourceKey.size());
  ASSERT_EQ(got.callerCount, want.callerCount);
  for (int i = 0; i < got.callerCount; ++i) EXPECT_EQ(got.callers[i], want.callers[i]);
  EXPECT_EQ(got.moreCallers, want.moreCallers);
}

constexpr std::string_view kDocument = "top:\n  a: 1\n  b: [x, y]\nlist: [1, 2, 3]\nword: w\n";

struct Nodes {
  Arena arena;
  const Yaml_Element* root = loadYaml("", kDocument, arena);
  std::vector<const Yaml_Element*> all{root, *root->getMap().find("top"),
                                       *root->getMap().find("list"), *root->getMap().find("word"),
                                       nullptr};
};

TEST(TraceChain, ReadsBackAsAPlainStackOfFrames) {
  // Random pushes, pops and keys, deep enough that the array grows several
  // times; runs of calls long enough to be counted rather than listed.
  Nodes nodes;
  const std::string_view keys[] = {"a", "b", "elsewhere"};
  std::mt19937 random(20240611);
  std::vector<ModelFrame> model;
  reset();
  for (int step = 0; step < 60000; ++step) {
    const unsigned pick = random() % 100;
    // Drifts deeper in the first half and back out in the second.
    const unsigned pushes = step < 30000 ? 60 : 38;
    if (pick < pushes || model.empty()) {
      const auto kind = static_cast<FrameKind>(random() % 8 < 5 ? 0 : random() % 4);
      const Yaml_Element* node = nodes.all[random() % nodes.all.size()];
      const Yaml_Element* source = nullptr;
      if (kind == FrameKind::Transform || kind == FrameKind::Walk)
        source = nodes.all[random() % nodes.all.size()];
      push(kind, node, source);
      model.push_back({kind, node, source, {}});
    } else if (pick < 95) {
      pop();
      model.pop_back();
    } else {
      const std::string_view key = keys[random() % 3];
      noteKey(key);
      if (model.back().kind == FrameKind::Walk) model.back().key = key;
    }
    if (step % 16 != 0) continue;
    ASSERT_EQ(innermost() == nullptr, model.empty()) << step;
    expectSame(describe(innermost()), describeModel(model), step);
    if (::testing::Test::HasFailure()) return;
  }
  reset();
  EXPECT_EQ(innermost(), nullptr);
}

struct Failed : std::runtime_error {
  Failed() : std::runtime_error("failed") {}
};

// Calls down to `depth`, each in a call frame entered by hand, a walk step
// every tenth level; the innermost notes `at` and throws when told to.
void descend(const Nodes& nodes, int depth, bool fail, const Yaml_Element* at) {
  if (depth == 0) {
    if (!fail) return;
    if (at) noteFailureAt(at);
    throw Failed();
  }
  if (depth % 10 == 0) {
    const Scope walk(FrameKind::Walk, nodes.all[1], nodes.all[1]);
    noteKey("b");
    const Scope step(FrameKind::Transform, nodes.all[2], nodes.all[3]);
    descend(nodes, depth - 1, fail, at);
    return;
  }
  push(FrameKind::Call, nodes.all[depth % 4]);
  descend(nodes, depth - 1, fail, at);
  pop();
}

TEST(TraceChain, AFailureLeavesTheFramesItAroseIn) {
  Nodes nodes;
  const Yaml_Element* word = nodes.all[3];
  ASSERT_NE(placeOf(word).data(), nullptr);
  struct Case {
    const char* what;
    int depth;
    bool fail;
    const Yaml_Element* noted;
  } cases[] = {
      {"a run that ends well leaves nothing", 45, false, nullptr},
      {"a failure in a run of calls names three callers and counts the rest", 9, true, word},
      {"a failure below a walk step names no callers past it", 10, true, nullptr},
      {"a failure past many walk steps", 35, true, word},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    std::vector<ModelFrame> model;
    for (int depth = c.depth; depth > 0; --depth) {
      if (depth % 10 == 0) {
        model.push_back({FrameKind::Walk, nodes.all[1], nodes.all[1], "b"});
        model.push_back({FrameKind::Transform, nodes.all[2], nodes.all[3], {}});
      } else {
        model.push_back({FrameKind::Call, nodes.all[depth % 4], nullptr, {}});
      }
    }
    bool threw = false;
    try {
      descend(nodes, c.depth, c.fail, c.noted);
    } catch (const Failed&) {
      threw = true;
    }
    ASSERT_EQ(threw, c.fail);
    if (!c.fail) {
      EXPECT_EQ(innermost(), nullptr);
      continue;
    }
    const Failure& f = lastFailure();
    EXPECT_TRUE(f.taken);
    expectSame(f, describeModel(model), c.depth);
    if (c.noted) EXPECT_EQ(f.at.data(), placeOf(c.noted).data());
    else EXPECT_EQ(f.at.data(), nullptr);
  }
  // A note belongs to the frame entered last: entering another forgets it.
  reset();
  noteFailureAt(word);
  push(FrameKind::Call, nodes.all[0]);
  EXPECT_EQ(lastFailure().at.data(), nullptr);
  reset();
  EXPECT_EQ(innermost(), nullptr);
}

}  // namespace
}  // namespace kesp::trace
