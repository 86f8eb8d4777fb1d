// SPDX-License-Identifier: MIT
// The compiled leaf lists and the unguarded expansion of templates that nest
// nothing, against the plain steps they stand for: random transforms and
// sources run both ways must write the same lines and messages in the same
// order, fail the same way, and leave the walk in the same state; near the
// nesting limit the failure falls at the same step.
#include <gtest/gtest.h>

#include <random>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "runner/lang_error.h"
#include "runner/stack_segments.h"
#include "transform/transformer.h"
#include "transform/walk.h"
#include "yaml/arena.h"
#include "yaml/load.h"

namespace kesp {
namespace {

// What one run wrote, how it ended, and the walk's state after it.
struct Outcome {
  std::vector<std::string> log;  // both sinks, in the order written
  std::size_t lines = 0;         // how many the sinks took
  std::string failure;           // the exception's class and message; empty: none
  std::string state;             // the walk's state after a run that did not fail

  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  for (const std::string& line : o.log) out << line << "\n";
  return out << "failure: " << o.failure << "\nstate: " << o.state << "\n";
}

std::string className(const Exception& e) {
  if (dynamic_cast<const YamlTransformError*>(&e)) return "transform";
  if (dynamic_cast<const InternalError*>(&e)) return "internal";
  if (dynamic_cast<const YamlLangError*>(&e)) return "language";
  return typeid(e).name();
}

// The pieces one after the other; GCC 12 warns wrongly of overlapping
// copies in some chains of std::string's operator+.
template <class... Pieces>
std::string cat(const Pieces&... pieces) {
  std::string out;
  (out.append(std::string_view(pieces)), ...);
  return out;
}

// One run of the walk, with its shortcuts or held to the plain rule; the
// log keeps the last `keep` lines only, if that is not zero.
Outcome run(const Yaml_Element* transform, const Yaml_Element* source, bool shortcuts,
            std::size_t keep = 0) {
  Outcome o;
  auto take = [&](std::string line) {
    ++o.lines;
    if (keep && o.log.size() == keep) o.log.erase(o.log.begin());
    o.log.push_back(std::move(line));
  };
  YamlTransformer walk(
      transform, [&](std::string_view line) { take(cat("out:", line)); },
      [&](std::string_view line) { take(cat("err:", line)); });
  walk.shortcuts = shortcuts;
  walk.connectRunner();
  try {
    runOnNextSegment([&] { walk.applyTransform(transform, source); });
  } catch (const Exception& e) {
    o.failure = className(e) + ": " + std::string(e.getMessage());
    return o;
  }
  o.state = "line mode " + std::to_string(walk.lineMode) + ", set " + std::to_string(walk.modeSet) +
            ", indent " + std::to_string(walk.indent.size()) + ", key '" +
            std::string(walk.currentKey) + "', value '" + std::string(walk.currentValue) +
            "', pending '" + std::string(walk.pendingLine.view()) + "', any " +
            std::to_string(walk.anyHash != nullptr) + std::to_string(walk.anyList != nullptr);
  walk.finish();
  return o;
}

// Random transform documents built of leaf lists, with now and then a step
// that is not a leaf (a program, a nested transform, a failure), in every
// place the walk applies or expands a list. Made for records, a hash
// transform mostly floats from its head on and applies leaf lists to its
// entries, as a record's plan wants.
class Transforms {
 public:
  Transforms(unsigned seed, bool records) : random_(seed), records_(records) {}

  std::string document() {
    std::string out = "--- !KESP\n";
    if (chance(2)) out += "kes-head:" + templ("  ");
    out += "kes-any-hash:\n" + hashTransform("  ", 2);
    // Records: each item of a list walked as a hash, as lines of records are.
    if (records_ && !chance(5)) out += "kes-any-list:\n  kes-item:\n" + recordItem("    ");
    else out += "kes-any-list:\n  kes-item:" + item("    ", 2);
    if (chance(2)) out += "kes-foot:" + templ("  ");
    return out;
  }

 private:
  bool chance(unsigned in) { return random_() % in == 0; }

  // A leaf: a text of every kind, or a directive that reads nothing.
  std::string leaf() {
    static const char* const kLeaves[] = {"'a'",
                                          "\"b c\"",
                                          "''",
                                          "'x\\ty'",
                                          "plain",
                                          "@kes-key:",
                                          "@kes-value:",
                                          "@kes-indent:",
                                          "@kes-float:",
                                          "@kes-skip:",
                                          "'sixteen bytes 16'",
                                          "'a text of more than sixteen bytes'"};
    return kLeaves[random_() % std::size(kLeaves)];
  }
  // A step that is not a leaf, for a list of templates.
  std::string codeStep(std::string_view indent) {
    switch (random_() % 8) {
      case 0: return cat("@kes-warning:\n", indent, "    msg: careful");
      case 1: return "@kes-warning:";
      case 2: return cat("@kes-key:\n", indent, "    unused: 1");
      case 3: return cat("@kes-error:\n", indent, "    msg: stop");
      default: return cat("@kes-value:\n", indent, "    unused: 1");
    }
  }
  // Mostly one to four items, now and then up to a dozen: more places for
  // the key and the value than a pattern holds.
  int length() { return 1 + random_() % (chance(4) ? 12 : 4); }
  // A list of leaves that write the key or the value, four to seven of
  // them, each now and then with a text after it: about as many places
  // for them as a pattern holds, or more.
  std::string slotList(std::string_view indent) {
    std::string out = "\n";
    const int count = 4 + random_() % 4;
    for (int i = 0; i < count; ++i) {
      out += cat(indent, "- ", chance(2) ? "@kes-key:" : "@kes-value:", "\n");
      if (chance(2)) out += cat(indent, "- '", std::to_string(i), "'\n");
    }
    return out;
  }
  // A list of templates; now and then one is not a leaf.
  std::string templateList(std::string_view indent) {
    if (chance(5)) return slotList(indent);
    std::string out = "\n";
    const int count = length();
    for (int i = 0; i < count; ++i) {
      out += cat(indent, "- ", chance(12) ? codeStep(indent) : leaf(), "\n");
    }
    return out;
  }
  // What a head, a foot or an entry holds as a template.
  std::string templ(std::string_view indent) {
    if (chance(6)) return cat(" ", leaf(), "\n");
    return templateList(indent);
  }
  // A transform list: mostly templates, now and then a nested transform.
  std::string transformList(std::string_view indent, int depth) {
    if (chance(5)) return slotList(indent);
    std::string out = "\n";
    const int count = length();
    for (int i = 0; i < count; ++i) {
      if (depth > 0 && chance(6)) {
        out += cat(indent, "- kes-scalar:", templ(cat(indent, "    ")));
        out += cat(indent, "  kes-hash:\n", hashTransform(cat(indent, "    "), depth - 1));
      } else if (chance(14)) {
        out += cat(indent, "- ", codeStep(indent), "\n");
      } else {
        out += cat(indent, "- ", leaf(), "\n");
      }
    }
    return out;
  }
  // What an entry or kes-item applies to a source value.
  std::string item(std::string_view indent, int depth) {
    if (records_ && !chance(6)) return chance(3) ? slotList(indent) : leafList(indent);
    switch (random_() % 6) {
      case 0: return cat(" ", leaf(), "\n");
      case 1:
        if (depth > 0) {
          return cat("\n", indent, "kes-scalar:", transformList(cat(indent, "  "), depth - 1));
        }
        [[fallthrough]];
      default: return transformList(indent, depth);
    }
  }
  // A hash transform: a head and a foot, entries for some keys, kes-item.
  std::string hashTransform(std::string_view indent, int depth) {
    std::string out;
    if (records_ && !chance(5)) out += cat(indent, "kes-head:\n", indent, "  @kes-float:\n");
    else if (chance(3)) out += cat(indent, "kes-head:", templ(cat(indent, "  ")));
    for (const char* key : {"a", "b", "name"}) {
      if (chance(2)) out += cat(indent, key, ":", item(cat(indent, "  "), depth));
    }
    if (!chance(8)) out += cat(indent, "kes-item:", item(cat(indent, "  "), depth));
    if (chance(3)) out += cat(indent, "kes-foot:", templ(cat(indent, "  ")));
    return out;
  }

  // The item transform of a list of records: mostly one that the loop of
  // records takes, its hash transform its own or the document's
  // "kes-any-hash"; now and then one with something around the hash, or
  // whose hash transform it does not take.
  std::string recordItem(std::string_view indent) {
    std::string out;
    switch (random_() % 10) {
      case 0: out += cat(indent, "kes-head:", templ(cat(indent, "  "))); break;
      case 1: out += cat(indent, "kes-foot:", templ(cat(indent, "  "))); break;
      case 2: out += cat(indent, "kes-any-list:\n", indent, "  kes-item: x\n"); break;
      case 3: out += cat(indent, "kes-any-hash:\n", hashTransform(cat(indent, "  "), 1)); break;
      case 4: out += cat(indent, "kes-scalar:", templ(cat(indent, "  "))); return out;
      default: break;
    }
    out += cat(indent, "kes-scalar:", templ(cat(indent, "  ")));
    if (chance(4)) {
      // A hash transform with a foot, or with a head other than kes-float.
      out += cat(indent, "kes-hash:\n", indent, "  kes-foot: f\n");
      return out + hashTransform(cat(indent, "  "), 1);
    }
    return out + cat(indent, "kes-hash:\n", hashTransform(cat(indent, "  "), 2));
  }

  // A list of leaves only.
  std::string leafList(std::string_view indent) {
    std::string out = "\n";
    const int count = length();
    for (int i = 0; i < count; ++i) out += cat(indent, "- ", leaf(), "\n");
    return out;
  }

  std::mt19937 random_;
  bool records_;
};

// Random sources: records that share their keys, values plain, quoted and
// nested, now and then a repeated key. Made for records, a source is mostly
// a longer list of them.
class Sources {
 public:
  Sources(unsigned seed, bool records) : random_(seed), records_(records) {}

  std::string document() {
    std::string out;
    if (records_ || random_() % 2) {
      const int records = 1 + random_() % (records_ ? 12 : 5);
      // Now and then the records change their keys from one on, or an
      // item is not a record.
      const int shift = random_() % 4 == 0 ? static_cast<int>(random_() % records) : records;
      for (int i = 0; i < records; ++i) {
        if (records_ && random_() % 10 == 0) {
          out += random_() % 2 ? "- 'not a record'\n" : "-\n  - 1\n  - 'two'\n";
          continue;
        }
        out += record("- ", "  ", 1, i >= shift ? 1 : 0);
      }
      return out;
    }
    return record("", "", 2);
  }

 private:
  std::string value(std::string_view indent, int depth) {
    static const char* const kScalars[] = {
        "1",           "word",
        "'two words'", "\"tab\\there\"",
        "''",          "a plain value of more than sixteen bytes"};
    if (depth > 0 && random_() % (records_ ? 12 : 5) == 0) {
      return cat("\n", record(indent, indent, depth - 1));
    }
    if (depth > 0 && random_() % 6 == 0) {
      return cat("\n", indent, "- 1\n", indent, "- 'two'\n");
    }
    return cat(" ", kScalars[random_() % std::size(kScalars)], "\n");
  }
  // A hash of one to five entries; the first line starts with `first`.
  // The last key is longer than a text copied padded, as a record's plan
  // holds the keys written into the texts around them.
  // From `from` on, the keys in order begin that far into the list.
  std::string record(std::string_view first, std::string_view indent, int depth, int from = 0) {
    static const char* const kKeys[] = {"a", "b", "name", "other", "key_of_seventeen_b", "z"};
    std::string out;
    const int count = 1 + random_() % 5;
    for (int i = 0; i < count; ++i) {
      // Mostly the keys in order, as records have them.
      const char* key = random_() % 10 == 0 ? kKeys[random_() % 6] : kKeys[i + from];
      out += cat(i == 0 ? first : indent, key, ":", value(cat(indent, "  "), depth));
    }
    return out;
  }

  std::mt19937 random_;
  bool records_;
};

TEST(LeafLists, RandomTransformsRunAsThePlainSteps) {
  struct Mix {
    const char* what;
    unsigned seed;
    bool records;
    int failures, wrote;  // at least as many runs that fail and that write
  };
  const Mix mixes[] = {
      {"leaf lists in every place", 26, false, 100, 1000},
      {"lists of records, most of them planned", 28, true, 100, 1500},
  };
  for (const Mix& mix : mixes) {
    SCOPED_TRACE(mix.what);
    Transforms transforms(mix.seed, mix.records);
    Sources sources(mix.seed + 1, mix.records);
    int failures = 0, wrote = 0;
    for (int n = 0; n < 3000; ++n) {
      Arena arena;
      const std::string transformText = transforms.document();
      const std::string sourceText = sources.document();
      const Yaml_Element* t = loadYaml("KESP", transformText, arena);
      // Half of the sources as kesp loads them, records sharing their keys.
      const Yaml_Element* s = loadYaml("", sourceText, arena, {.shareKeys = n % 2 == 0});
      const Outcome plain = run(t, s, false);
      const Outcome shipped = run(t, s, true);
      ASSERT_EQ(shipped, plain) << "transform:\n" << transformText << "source:\n" << sourceText;
      failures += !plain.failure.empty();
      wrote += !plain.log.empty();
    }
    // The cases reach both ends: runs that fail and runs that write.
    EXPECT_GT(failures, mix.failures);
    EXPECT_GT(wrote, mix.wrote);
  }
}

// A source nested deeper than the walk can go: hashes whose entries are
// the keys `probes` with a plain value each, then "a" with the next hash.
const Yaml_Element* endlessChain(Arena& arena, std::string_view probes) {
  constexpr int kDepth = 500'001;
  std::vector<std::string_view> keys;
  for (const char probe : probes) keys.push_back(probes.substr(probes.find(probe), 1));
  keys.push_back("a");
  const Yaml_Keys kept = arena.copyArray<std::string_view>(keys);
  // A loaded scalar, which is plain as the walk's shortcut for records wants.
  const Yaml_Element* value = loadYaml("", "a: v\n", arena)->get("a");
  std::vector<const Yaml_Element*> values(keys.size(), value);
  const Yaml_Element* node = arena.make<Yaml_Hash>(
      kept.first(probes.size()),
      arena.copyArray<const Yaml_Element*>(std::span(values).first(probes.size())),
      arena.resource());
  for (int i = 1; i < kDepth; ++i) {
    values.back() = node;
    node =
        arena.make<Yaml_Hash>(kept, arena.copyArray<const Yaml_Element*>(values), arena.resource());
  }
  return node;
}

// The walk takes two nesting steps for each level of the source, and one
// of its entries ("b" a leaf list for the entry, "c" one for a scalar,
// "e" a directive for a scalar) needs room for two, three and three steps
// more. Each source is walked until an entry finds too little room, with
// one step of room more or less (the source inside a list, whose item
// takes three steps): a leaf list for the entry with room for two and one,
// one for a scalar with room for two and one, a directive with room for
// its own step and none. Both ways must write the same and fail there.
TEST(LeafLists, TheNestingLimitFallsAtTheSameStep) {
  struct Case {
    const char* what;
    std::string_view probes;
    bool inList;
    std::string_view lastLine;  // the last line written before the failure
  };
  const Case cases[] = {
      {"an entry's list with room for one", "bce", true, "out:v"},
      {"a scalar's list with room for one", "bc", false, "out:b v"},
      {"a directive with room for none", "e", false, "out:v"},
  };
  const std::string_view transform =
      "--- !KESP\n"
      "kes-any-list:\n  kes-item:\n    -\n      kes-scalar: never\n"
      "kes-any-hash:\n"
      "  b:\n    - 'b '\n    - @kes-value:\n"
      "  c:\n    kes-scalar:\n      - 'c '\n      - @kes-value:\n"
      "  e:\n    kes-scalar:\n      @kes-value:\n"
      "  kes-item:\n    kes-scalar: never\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Arena arena;
    const Yaml_Element* t = loadYaml("KESP", transform, arena);
    const Yaml_Element* s = endlessChain(arena, c.probes);
    if (c.inList) s = arena.make<Yaml_List>(arena.copyArray<const Yaml_Element*>(std::span(&s, 1)));
    const Outcome plain = run(t, s, false, 4);
    EXPECT_EQ(run(t, s, true, 4), plain);
    EXPECT_EQ(plain.failure, "transform: transform nesting limit of 1000000 exceeded.");
    ASSERT_FALSE(plain.log.empty());
    EXPECT_EQ(plain.log.back(), c.lastLine);
    EXPECT_GT(plain.lines, 400'000u);
  }
}

// Lists of one record each, nested deeper than the walk can go: each
// record's "b" holds a plain value, and its "a" the next list.
const Yaml_Element* endlessRecords(Arena& arena) {
  constexpr int kDepth = 300'001;
  const std::string_view names[] = {"b", "a"};
  const Yaml_Keys keys = arena.copyArray<std::string_view>(std::span(names));
  const Yaml_Element* value = loadYaml("", "a: v\n", arena)->get("a");
  const Yaml_Element* node = arena.make<Yaml_List>(Yaml_Items());
  for (int i = 0; i < kDepth; ++i) {
    const Yaml_Element* values[] = {value, node};
    const Yaml_Element* record = arena.make<Yaml_Hash>(
        keys, arena.copyArray<const Yaml_Element*>(std::span(values)), arena.resource());
    node = arena.make<Yaml_List>(arena.copyArray<const Yaml_Element*>(std::span(&record, 1)));
  }
  return node;
}

// The loop of records stands for two steps of each record, which the
// entries it leaves to walkHashNode's loop count: every record writes its
// "b" as a line before it nests the next list, and both ways write as many
// lines before the limit falls.
TEST(LeafLists, ListsOfRecordsMeetTheNestingLimitAtTheSameStep) {
  const std::string_view transform =
      "--- !KESP\n"
      "kes-any-list:\n  kes-item:\n    kes-hash:\n"
      "      b:\n        - 'b '\n        - @kes-value:\n"
      "      kes-item:\n        kes-scalar: never\n";
  Arena arena;
  const Yaml_Element* t = loadYaml("KESP", transform, arena);
  const Yaml_Element* s = endlessRecords(arena);
  const Outcome plain = run(t, s, false, 4);
  EXPECT_EQ(run(t, s, true, 4), plain);
  EXPECT_EQ(plain.failure, "transform: transform nesting limit of 1000000 exceeded.");
  ASSERT_FALSE(plain.log.empty());
  EXPECT_EQ(plain.log.back(), "out:b v");
  EXPECT_GT(plain.lines, 200'000u);
}

}  // namespace
}  // namespace kesp
