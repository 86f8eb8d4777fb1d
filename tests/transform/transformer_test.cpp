// SPDX-License-Identifier: MIT
// The transform walk where the command line cannot show it: the order and
// granularity of sink calls across both sinks, exception types, sources that
// no YAML text can spell (empty lists and hashes, unbounded depth), and the
// nesting limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "runner/stack_segments.h"
#include "test_util.h"
#include "transform/transformer.h"
#include "transform/walk.h"
#include "yaml/load.h"

namespace kesp {
namespace {

using Lines = std::vector<std::string>;

// One transform run whose sinks are collected: `out` holds the text lines,
// `log` both sinks' lines in the order they were written.
struct Sinks {
  void operator()(const Yaml_Element* transform, const Yaml_Element* source) {
    runTransform(
        transform, source,
        [this](std::string_view line) {
          out.emplace_back(line);
          log.push_back("out:" + std::string(line));
        },
        [this](std::string_view line) { log.push_back("err:" + std::string(line)); });
  }
  Lines out;
  Lines log;
};

class Transform : public ::testing::Test {
 protected:
  const Yaml_Element* kes(std::string_view text) { return loadYaml("KESP", text, arena_); }
  const Yaml_Element* yaml(std::string_view text) { return loadYaml("", text, arena_); }

  const Yaml_Element* scalar(std::string_view text) { return arena_.make<Yaml_Scalar>(text); }
  const Yaml_Element* list(std::span<const Yaml_Element* const> items) {
    return arena_.make<Yaml_List>(arena_.copyArray(items));
  }
  // A hash with one entry per (key, value) pair, in the order given.
  const Yaml_Element* hash(std::initializer_list<std::pair<std::string_view, const Yaml_Element*>> entries) {
    Yaml_Table table(arena_.resource());
    std::vector<std::string_view> keys;
    for (const auto& [key, value] : entries) {
      table.assign(key, value);
      keys.push_back(key);
    }
    return arena_.make<Yaml_Hash>(std::move(table), arena_.copyArray<std::string_view>(keys));
  }
  // A source nested `depth` hashes deep under the key "a", ending in a scalar.
  const Yaml_Element* chain(int depth) {
    const Yaml_Element* node = scalar("end");
    for (int i = 0; i < depth; ++i) node = hash({{"a", node}});
    return node;
  }
  // A hash whose entry "a" is the hash itself: a source without a bottom.
  const Yaml_Element* selfNestedHash() {
    void* place = arena_.resource()->allocate(sizeof(Yaml_Hash), alignof(Yaml_Hash));
    const auto* self = static_cast<const Yaml_Element*>(static_cast<Yaml_Hash*>(place));
    Yaml_Table table(arena_.resource());
    table.assign("a", self);
    static constexpr std::string_view kKeys[] = {"a"};
    return ::new (place) Yaml_Hash(std::move(table), kKeys);
  }
  // A list whose only item is the list itself.
  const Yaml_Element* selfNestedList() {
    void* place = arena_.resource()->allocate(sizeof(Yaml_List), alignof(Yaml_List));
    auto** items = static_cast<const Yaml_Element**>(
        arena_.resource()->allocate(sizeof(const Yaml_Element*), alignof(const Yaml_Element*)));
    items[0] = static_cast<const Yaml_Element*>(static_cast<Yaml_List*>(place));
    return ::new (place) Yaml_List(Yaml_Items(items, 1));
  }

  Arena arena_;
};

TEST_F(Transform, MessagesAndTextInterleaveInWalkOrder) {
  Sinks run;
  run(kes(R"(--- !KESP
kes-head: before
kes-hash:
  kes-item:
    - @kes-warning:
        msg: careful
    - @kes-value:
kes-foot: after
)"),
      yaml("a: 1\nb: 2\n"));
  EXPECT_EQ(run.log, (Lines{"out:before", "err:**** warning **** : careful", "out:1",
                            "err:**** warning **** : careful", "out:2", "out:after"}));
}

TEST_F(Transform, KesErrorWritesItsLineThenEndsTheRunLosingTheCollectedText) {
  Sinks run;
  const Yaml_Element* t = kes(R"(--- !KESP
kes-head: kept
kes-hash:
  kes-item:
    - 'collected '
    - @kes-error:
        msg: stop here
kes-foot: never
)");
  EXPECT_THROW_MSG(run(t, yaml("a: 1\n")), YamlTransformError, "aborted by kes-error.");
  EXPECT_EQ(run.log, (Lines{"out:kept", "err:**** error **** : stop here"}));
}

TEST_F(Transform, EachLineIsOneSinkCallWhateverBytesItHolds) {
  Sinks run;
  run(kes(R"(--- !KESP
kes-head: "a\nb"
kes-hash:
  kes-item: "c\r\nd"
kes-foot: "e\x00f"
)"),
      yaml("k: v\n"));
  EXPECT_EQ(run.out, (Lines{"a\nb", "c\r\nd", std::string("e\0f", 3)}));
}

TEST_F(Transform, LineStillCollectedAtTheEndIsWrittenLast) {
  Sinks run;
  run(kes(R"(--- !KESP
kes-head:
  - @kes-float:
  - 'one '
kes-hash:
  kes-item: two
)"),
      yaml("k: v\n"));
  // The head floats and nothing ends its line but the end of the run.
  EXPECT_EQ(run.out, (Lines{"one two"}));
}

// Walks of sources that no document text can spell.
TEST_F(Transform, EmptySourceListsAndHashes) {
  const Yaml_Element* emptyList = list({});
  const Yaml_Element* emptyHash = hash({});
  {
    SCOPED_TRACE("an empty hash needs no kes-item; head and foot are written");
    Sinks run;
    run(kes("--- !KESP\nkes-hash:\n  kes-head: H\n  kes-foot: F\n"), emptyHash);
    EXPECT_EQ(run.out, (Lines{"H", "F"}));
  }
  {
    SCOPED_TRACE("an empty list walked with kes-item writes head and foot");
    Sinks run;
    run(kes("--- !KESP\nkes-list:\n  kes-head: H\n  kes-item: I\n  kes-foot: F\n"), emptyList);
    EXPECT_EQ(run.out, (Lines{"H", "F"}));
  }
  {
    SCOPED_TRACE("a list walk without kes-item fails after its head, also when empty");
    Sinks run;
    EXPECT_THROW_MSG(run(kes("--- !KESP\nkes-list:\n  kes-head: H\n  kes-foot: F\n"), emptyList),
                     YamlTransformError, "kes-item is not existing in list.");
    EXPECT_EQ(run.out, (Lines{"H"}));
  }
}

// Every failure leaves the walk as it is; what was written before stays.
TEST_F(Transform, FailuresCarryTheirClassAndMessage) {
  enum class Kind { Transform, Internal, Language };
  struct Case {
    const char* what;
    std::string_view transform;
    std::string_view source;
    Kind kind;
    std::string_view message;
    Lines before;
  };
  const Case cases[] = {
      {"no kes-list", "--- !KESP\nkes-head: H\n", "- 1\n", Kind::Transform,
       "kes-list is not existing.", {"H"}},
      {"no kes-hash", "--- !KESP\nkes-head: H\n", "a: 1\n", Kind::Transform,
       "kes-hash is not existing.", {"H"}},
      {"no kes-item for a list", "--- !KESP\nkes-list:\n  kes-foot: F\n", "- 1\n",
       Kind::Transform, "kes-item is not existing in list.", {}},
      {"no transform for a key", "--- !KESP\nkes-hash:\n  a: A\n", "a: 1\nb: 2\n",
       Kind::Transform, "kes-item is not existing in hash.", {"A"}},
      {"scalar in a list-form list transform",
       "--- !KESP\nkes-list:\n  - kes-item: I\n  - oops\n", "- 1\n", Kind::Internal,
       "a list transform item is a scalar.", {"I"}},
      {"scalar in a list-form hash transform",
       "--- !KESP\nkes-hash:\n  - kes-item: I\n  - oops\n", "a: 1\n", Kind::Internal,
       "a hash transform item is a scalar.", {"I"}},
      {"source hash repeats a key", "--- !KESP\nkes-hash:\n  kes-head: H\n  kes-item: I\n",
       "a: 1\na: 2\n", Kind::Internal, "source hash repeats a key.", {"H"}},
      {"a failure of the language passes unchanged",
       "--- !KESP\nkes-hash:\n  kes-item:\n    @nowhere:\n", "a: 1\n", Kind::Language,
       "method or variable \"nowhere\" not found.", {}},
      {"a msg without text", "--- !KESP\nkes-hash:\n  kes-item:\n    @kes-warning:\n      msg:\n        - x\n",
       "a: 1\n", Kind::Internal, "getString on a node that is not a scalar", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sinks run;
    const Yaml_Element* t = kes(c.transform);
    const Yaml_Element* s = yaml(c.source);
    switch (c.kind) {
      case Kind::Transform: EXPECT_THROW_MSG(run(t, s), YamlTransformError, c.message); break;
      case Kind::Internal: EXPECT_THROW_MSG(run(t, s), InternalError, c.message); break;
      case Kind::Language: EXPECT_THROW_MSG(run(t, s), YamlLangError, c.message); break;
    }
    EXPECT_EQ(run.out, c.before);
  }
}

// A default that applies at every level walks a deep source to its end.
TEST_F(Transform, DeepSourceRunsToItsEnd) {
  constexpr int kDepth = 100'000;
  const Yaml_Element* t = kes(R"(--- !KESP
kes-any-hash:
  kes-item:
    kes-head: level
    kes-scalar:
      - 'bottom '
      - @kes-value:
)");
  const Yaml_Element* s = chain(kDepth);
  Sinks run;
  runOnNextSegment([&] { run(t, s); });
  // One head for every level below the root, then the bottom scalar.
  ASSERT_EQ(run.out.size(), std::size_t(kDepth) + 1);
  EXPECT_EQ(run.out.front(), "level");
  EXPECT_EQ(run.out[kDepth - 1], "level");
  EXPECT_EQ(run.out.back(), "bottom end");
}

// Nodes that contain themselves stand for documents of any depth: the walk
// stops at the nesting limit with one error, along the source's nesting and
// along the transform's. (Unwinding a million frames takes a while, so only
// these distinct paths are run.)
TEST_F(Transform, UnboundedNestingStopsAtTheLimit) {
  struct Case {
    const char* what;
    const Yaml_Element* transform;
    const Yaml_Element* source;
  };
  const Yaml_Element* endless = selfNestedList();
  const Case cases[] = {
      {"source hashes", kes("--- !KESP\nkes-any-hash:\n  kes-item:\n    kes-scalar: x\n"),
       selfNestedHash()},
      {"a transform list", endless, yaml("a: 1\n")},
      {"a template list", hash({{"kes-head", endless}}), yaml("a: 1\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sinks run;
    EXPECT_THROW_MSG(runOnNextSegment([&] { run(c.transform, c.source); }), YamlTransformError,
                     "transform nesting limit of 1000000 exceeded.");
    EXPECT_TRUE(run.out.empty());
  }
  EXPECT_EQ(nestingLimitMessage(), "transform nesting limit of 1000000 exceeded.");
}

// Lists of templates that only write or change the line run as steps of
// their own; the same templates given an argument run as programs, through
// the language's call of the directive. Both write the same, in every mode,
// alone and inside a transform list.
TEST_F(Transform, LeafTemplatesWriteWhatTheirProgramsWrite) {
  // Lines of a template are parted by "|": two calls, of which the first in
  // table order runs, and a call that the template's own entry answers.
  const char* const leaves[] = {"'a'",         "\"b c\"",      "''",
                                "'x\\ty'",     "@kes-key:",    "@kes-value:",
                                "@kes-indent:", "@kes-float:",  "@kes-skip:",
                                "@kes-value:|@kes-key:", "@kes-key:|@kes-value:",
                                "@kes-key:|kes-key:|  @kes-value:",
                                "'sixteen bytes 16'", "'a text of more than sixteen bytes'"};
  std::mt19937 random(3);
  // A list of one to four leaves; as programs, each call gets an argument,
  // which makes it a program's.
  auto leafList = [&](std::string_view indent, bool programs) {
    std::string list;
    const int count = 1 + random() % 4;
    for (int i = 0; i < count; ++i) {
      std::string_view leaf = leaves[random() % std::size(leaves)];
      for (bool first = true; !leaf.empty(); first = false) {
        const std::string_view line = leaf.substr(0, leaf.find('|'));
        leaf.remove_prefix(std::min(leaf.size(), line.size() + 1));
        list += std::string(indent) + (first ? "- " : "  ") + std::string(line) + "\n";
        const std::string_view nested = line.substr(0, line.find_first_not_of(' '));
        if (programs && line[nested.size()] == '@') {
          list += std::string(indent) + "    " + std::string(nested) + "unused: 1\n";
        }
      }
    }
    return list;
  };
  const Yaml_Element* source = yaml(
      "plain: word\nquoted: 'two words'\nescaped: \"tab\\there\"\nnested:\n  k: v\n"
      "long: a plain value of more than sixteen bytes\n"
      "items:\n  - 1\n  - 2\n");
  for (int n = 0; n < 400; ++n) {
    // Draws the lists once, for the two forms alike.
    const std::mt19937 drawn = random;
    std::string texts[2];
    for (int programs = 0; programs < 2; ++programs) {
      random = drawn;
      texts[programs] = "--- !KESP\nkes-hash:\n  kes-head:\n" + leafList("    ", programs) +
                        "  kes-item:\n" + leafList("    ", programs) + "  plain:\n" +
                        leafList("    ", programs) + "    -\n" + leafList("      ", programs) +
                        leafList("    ", programs) +
                        "  nested:\n    kes-hash:\n      kes-item:\n" + leafList("        ", programs) +
                        "  items:\n    kes-list:\n      kes-item:\n" +
                        leafList("        ", programs) + "  kes-foot: end\n";
    }
    Sinks steps, programs;
    steps(kes(texts[0]), source);
    programs(kes(texts[1]), source);
    ASSERT_EQ(steps.log, programs.log) << texts[0];
  }
}

// Text handed to the line collection directly: what is written when.
TEST(TransformLineCollection, EmitAndModeChanges) {
  Lines out;
  static const Yaml_Scalar kNoMethods("");
  YamlTransformer t(&kNoMethods, [&](std::string_view line) { out.emplace_back(line); },
                    [](std::string_view) {});
  t.indent = "\t";
  t.emitText("a");            // line mode: at once, indented
  t.setLineMode(false);
  t.emitText("");             // an empty piece still starts the line...
  t.indent = "\t\t";
  t.emitText("b");            // ...and the line keeps the indentation it began with
  t.setLineMode(false);       // float again: writes nothing
  t.setLineMode(true);        // ends the line
  t.setLineMode(true);        // nothing collected: nothing written
  t.indent.clear();
  t.setLineMode(false);
  t.emitText("");             // no indentation, no text: nothing collected
  t.setLineMode(true);
  t.setLineMode(false);
  t.emitText("c");
  t.finish();                 // the end of a run writes what is left
  t.finish();
  EXPECT_EQ(out, (Lines{"\ta", "\tb", "c"}));
}

}  // namespace
}  // namespace kesp
