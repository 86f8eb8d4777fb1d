// SPDX-License-Identifier: MIT
#include "check/records.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "check/classes.h"
#include "yaml/load.h"
#include "yaml/position.h"

namespace kesp::check {
namespace {

// A hash transform for records with the keys id, name and role: a per-key
// entry for name, the others through kes-item, each written as a line.
constexpr std::string_view kLines =
    "--- !KESP\n"
    "kes-list:\n"
    "  kes-item:\n"
    "    kes-hash:\n"
    "      name:\n"
    "        - 'name '\n"
    "        - @kes-value:\n"
    "      note:\n"
    "        @kes-skip:\n"
    "      kes-item:\n"
    "        - @kes-value:\n";

// A list of records, each given as its keys in order ("id name role").
std::string recordsOf(const std::vector<std::string>& records) {
  std::string text;
  int n = 0;
  for (const std::string& keys : records) {
    std::string_view rest = keys;
    bool first = true;
    while (!rest.empty()) {
      const std::size_t blank = rest.find(' ');
      text += first ? "- " : "  ";
      text += std::string(rest.substr(0, blank)) + ": v" + std::to_string(n) + "\n";
      // At the last key there is no blank left, and npos + 1 would wrap to 0: substr(0) would give
      // the same key again and the loop would not end. The substr(0, blank) above needs no such
      // care, as npos there takes all that is left.
      rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
      first = false;
    }
    ++n;
  }
  return text;
}

std::vector<std::string> times(int n, const std::string& keys) {
  return std::vector<std::string>(n, keys);
}

// Lets a row spell its records as a sum, in the order they are walked. The left side is taken by
// value, so appending to it leaves the caller's vector as it was.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The records of one row and the flag handed to RecordWatch::walked with each. The rows set it
// where the text is written into one line; left out, it is false and the records stand in lines of
// their own.
struct Walk {
  std::vector<std::string> records;
  bool floating = false;
};

// The warnings (not the notes) for records walked at one depth, as
// "LINE:COL message" lines.
std::vector<std::string> warnings(const Walk& walk, std::string_view transformText = kLines) {
  // The arena and the source are declared before the watch and so outlive it. The source must also
  // stay in place while findings are read, since their positions are worked out from views into
  // its text.
  Arena arena;
  const std::string source = recordsOf(walk.records);
  const Yaml_Element* root = loadYaml("", source, arena);
  const Yaml_Element* transform = loadYaml("KESP", transformText, arena);
  const Yaml_Element* ht = transform->get("kes-list")->get("kes-item")->get("kes-hash");
  RecordWatch watch(transform);
  // The same transform node and the same depth for each record make them siblings of one walk; the
  // findings are asked for only after the last record, when the majority is known.
  for (const Yaml_Element* record : root->getItems()) watch.walked(ht, record, 3, walk.floating);
  const Yaml_LineIndex lines(source);
  std::vector<std::string> out;
  for (const Placed& f : watch.findings()) {
    // A warning can be followed by a note that points at another record; skipping notes keeps each
    // expected list to the warnings alone.
    if (f.severity != Severity::Warning) continue;
    EXPECT_EQ(f.warningClass, classes::kRecordKeys);
    const Yaml_Position p = lines.position(lines.offsetOf(f.at));
    out.push_back(std::to_string(p.line) + ":" + std::to_string(p.column) + " " + f.message);
  }
  return out;
}

TEST(Records, SpeakOnlyWhereTheTextShowsTheDifference) {
  struct Case {
    const char* what;
    Walk walk;
    std::vector<std::string> expected;
  };
  // Positions follow from recordsOf: a fourth record begins at 10:3, and its second key, such as
  // 'nmae', is at 11:3. The last two rows test the limits: 3 of 9 records lacking 'name' is a
  // third, more than a quarter, and 2 of 4 alike is exactly half, not more than half.
  const Case cases[] = {
      {"a per-key entry's key lacked by one record",
       {times(3, "id name role") + times(1, "id role")},
       {"10:3 this record lacks 'name', which the 3 other records walked with it have"}},
      {"a key kes-item writes in lines of their own, lacked: one line fewer",
       {times(3, "id name role") + times(1, "id name")},
       {}},
      {"the same, in one line: the pieces after it move",
       {times(3, "id name role") + times(1, "id name"), true},
       {"10:3 this record lacks 'role', which the 3 other records walked with it have"}},
      {"a record of another kind, with a key of its own in place of the one lacked",
       {times(3, "id name role") + times(1, "id role children"), true},
       {}},
      {"a key whose entry writes nothing, lacked",
       {times(3, "id name note") + times(1, "id name"), true},
       {}},
      {"a misspelling that takes kes-item in place of the entry",
       {times(3, "id name role") + times(1, "id nmae role")},
       {"11:3 'nmae' is in no other record walked with it; did you mean 'name'?"}},
      {"a misspelling that kes-item writes as it would the key meant",
       {times(3, "id name role") + times(1, "id name rloe"), true},
       {}},
      {"another order in lines of their own",
       {times(3, "id name role") + times(1, "name id role")},
       {}},
      {"another order in one line",
       {times(3, "id name role") + times(1, "name id role"), true},
       {"10:3 this record's keys come in another order than the other records' ('id', 'name', "
        "'role'), and they are written into one line"}},
      {"an optional key that more than a quarter lack",
       {times(6, "id name role") + times(3, "id role"), true},
       {}},
      {"no key sequence had by more than half of the records",
       {times(2, "id name role") + times(1, "id role") + times(1, "name id role"), true},
       {}},
  };
  for (const Case& c : cases) EXPECT_EQ(warnings(c.walk), c.expected) << c.what;
}

TEST(Records, NoteTheFirstRecordWithTheKeyLacked) {
  Arena arena;
  const std::string source = recordsOf(times(1, "id role") + times(3, "id name role"));
  const Yaml_Element* root = loadYaml("", source, arena);
  const Yaml_Element* transform = loadYaml("KESP", kLines, arena);
  const Yaml_Element* ht = transform->get("kes-list")->get("kes-item")->get("kes-hash");
  RecordWatch watch(transform);
  for (const Yaml_Element* record : root->getItems()) watch.walked(ht, record, 3, false);
  const PlacedFindings found = watch.findings();
  // ASSERT, since found[1] is read below and must exist: the warning comes first, then its note.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[1].severity, Severity::Note);
  EXPECT_EQ(found[1].message, "the first record with 'name'");
  // The second record's key, not the first's place.
  const Yaml_LineIndex lines(source);
  EXPECT_EQ(lines.position(lines.offsetOf(found[1].at)).line, 4u);
  EXPECT_EQ(found[1].at, "name");
}

TEST(Records, SiblingsAreTheRecordsOfOneWalk) {
  // Four records alike, one lacking 'name' (the fifth), and a record of
  // another walk (the fourth), each walked at the depth given.
  struct Case {
    const char* what;
    // One depth for each record in keys below, in the same order; the fourth is the record of
    // another walk and the fifth is the odd one.
    int depths[6];
    bool warned;
  };
  // In the first row the deeper walk ends without breaking up its siblings, so the odd record is
  // compared with the first three and the last: 4 others. In the second it stands alone at depth
  // 7. In the third, depth 1 closes the walk before it, leaving it with just the last record, and
  // one of two is no majority.
  const Case cases[] = {
      {"a walk nested in a sibling between them", {3, 3, 3, 5, 3, 3}, true},
      {"the odd record nested in that walk", {3, 3, 3, 5, 7, 3}, false},
      // The walk of another parent before it: a cousin, not a sibling.
      {"a shallower walk before the odd record", {3, 3, 3, 1, 3, 3}, false},
  };
  const std::vector<std::string> keys =
      times(3, "id name role") + times(1, "x") + times(1, "id role") + times(1, "id name role");
  for (const Case& c : cases) {
    Arena arena;
    const std::string source = recordsOf(keys);
    const Yaml_Element* root = loadYaml("", source, arena);
    const Yaml_Element* transform = loadYaml("KESP", kLines, arena);
    const Yaml_Element* ht = transform->get("kes-list")->get("kes-item")->get("kes-hash");
    RecordWatch watch(transform);
    const Yaml_Items records = root->getItems();
    for (std::size_t i = 0; i < records.size(); ++i)
      watch.walked(ht, records[i], c.depths[i], false);
    std::vector<std::string> warned;
    for (const Placed& f : watch.findings()) {
      if (f.severity == Severity::Warning) warned.push_back(f.message);
    }
    const std::vector<std::string> expected = {
        "this record lacks 'name', which the 4 other records walked with it have"};
    if (c.warned) EXPECT_EQ(warned, expected) << c.what;
    else EXPECT_TRUE(warned.empty()) << c.what;
  }
}

TEST(Records, FindingsOfOneTransformAreLimited) {
  // Seven kinds of slip, each in a few records of many: more than the
  // limit in all.
  std::vector<std::string> records = times(200, "k0 k1 k2 k3 k4 k5 k6 k7");
  const std::string all[] = {"k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7"};
  // Starts at 1, so k0 stays in each record. Seven keys are lacked by 5 records each: 35 odd ones
  // beside 200 alike, so the majority is clear and each lack is far below a quarter of the 235.
  for (int lacked = 1; lacked < 8; ++lacked) {
    std::string keys;
    for (int k = 0; k < 8; ++k) {
      if (k == lacked) continue;
      keys += (keys.empty() ? "" : " ") + all[k];
    }
    records = records + times(5, keys);
  }
  // Walked as one line, because these keys are written by kes-item, and a key lacked there in
  // lines of their own gives no warning. The helper drops notes, so the limit is compared with
  // warnings only.
  const std::vector<std::string> found = warnings({records, true});
  EXPECT_EQ(found.size(), kRecordFindingsPerNode);
}

TEST(Records, ShapesPastThoseKeptAreCountedAgainstTheMajority) {
  // Sixty records alike and forty of shapes of their own: more than half
  // are alike, but a quarter of all may not lack a key the majority has.
  std::vector<std::string> records = times(60, "id name role");
  // The number makes each of the 40 key sequences unique. With 60 of 100 alike there is a
  // majority, but 40 of 100 lack 'name', which is over a quarter, so it counts as optional and
  // nothing is said.
  for (int i = 0; i < 40; ++i) records.push_back("id role extra" + std::to_string(i));
  EXPECT_TRUE(warnings({records, true}).empty());
}

}  // namespace
}  // namespace kesp::check
