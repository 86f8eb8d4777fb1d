// SPDX-License-Identifier: MIT
// Records whose keys differ from their siblings': the hashes one hash
// transform walks side by side, compared with the key sequence most of them
// share, where the difference changes the generated text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "check/finding.h"
#include "yaml/element.h"

namespace kesp::check {

// How many distinct key sequences a group of siblings keeps apart. Uniform
// records have one or two; a group with more is not a list of records of
// one kind, and records past these are only counted.
inline constexpr std::size_t kRecordSignatures = 8;
// The records of each key sequence kept to be reported (the first of them
// is also where a note points).
inline constexpr std::size_t kRecordExamples = 4;
// Groups kept: one per hash transform and depth of the walk. A deep
// recursion walked by one default transform makes one group per level.
inline constexpr std::size_t kRecordGroups = 4096;
// Warnings for the records of one hash transform.
inline constexpr std::size_t kRecordFindingsPerNode = 10;

class RecordWatch {
 public:
  /// `transform` is the transform document, whose methods the templates
  /// of a record's entries may call.
  explicit RecordWatch(const Yaml_Element* transform) : transform_(transform) {}

  /// The hash transform ht walks the record s (trace::Observer's
  /// recordWalked). Costs a comparison of s's keys with one kept sequence,
  /// most often; keeps nothing of s but when its keys differ.
  void walked(const Yaml_Element* ht, const Yaml_Element* s, std::size_t depth, bool floating);

  /// The warnings about the records walked, each followed by its note. The
  /// records' keys must be views into their own text (a source loaded
  /// without shared keys).
  PlacedFindings findings() const;

 private:
  struct Example {
    const Yaml_Hash* record;
    bool floating;  // float mode was on as its entries began
  };
  struct Signature {
    Yaml_Keys keys;  // its first record's: every record counted has these, in order
    std::uint64_t count = 0;
    std::vector<Example> examples;  // the first few, in walk order
  };
  struct Group {
    const Yaml_Hash* ht = nullptr;
    std::uint64_t records = 0;
    std::uint64_t untracked = 0;  // records past kRecordSignatures sequences
    std::size_t last = 0;         // the signature the previous record had
    std::vector<Signature> signatures;
  };
  struct GroupKey {
    const Yaml_Element* ht;
    std::size_t depth;
    bool operator==(const GroupKey&) const = default;
  };
  struct GroupKeyHash {
    std::size_t operator()(const GroupKey& k) const;
  };

  // The slow paths of walked: another group than the last record's, and
  // keys other than the last record's. False: the record is only counted.
  bool enterGroup(const GroupKey& key);
  bool enterSignature(Group& group, Yaml_Keys keys);

  struct Facts;
  void report(const Group& group, const Facts& facts, PlacedFindings& out,
              std::size_t& budget) const;

  const Yaml_Element* transform_;
  std::vector<Group> groups_;
  std::unordered_map<GroupKey, std::size_t, GroupKeyHash> index_;
  // Siblings come one after another: the group of the last record walked.
  GroupKey lastKey_{nullptr, 0};
  std::size_t lastGroup_ = 0;
};

}  // namespace kesp::check
