// SPDX-License-Identifier: MIT
// Records whose keys differ from their siblings': the hashes one hash
// transform walks side by side, compared with the key sequence most of them
// share, where the difference changes the generated text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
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
// Groups open at once: those of the walks in progress, one or two for each
// level of the source. Records of a walk deeper than that are not compared.
inline constexpr std::size_t kRecordGroups = 4096;
// Warnings for the records of one hash transform.
inline constexpr std::size_t kRecordFindingsPerNode = 10;

/// Follows the records a run walks. Siblings are the records one hash
/// transform walks at one depth with no record of a shallower walk between
/// them: the items of one list, the values of one hash. Their group is
/// judged when the walk holding them ends, so memory follows the depth of
/// the walk, not the length of the source.
class RecordWatch {
 public:
  /// `transform` is the transform document, whose methods the templates
  /// of a record's entries may call.
  explicit RecordWatch(const Yaml_Element* transform);
  ~RecordWatch();
  RecordWatch(const RecordWatch&) = delete;
  RecordWatch& operator=(const RecordWatch&) = delete;

  /// The hash transform ht walks the record s (trace::Observer's
  /// recordWalked). Costs a comparison of s's keys with one kept sequence,
  /// most often; keeps nothing of s but when its keys differ.
  void walked(const Yaml_Element* ht, const Yaml_Element* s, std::size_t depth, bool floating);

  /// Ends the groups still open and returns the warnings about all the
  /// records walked, each followed by its note. The records' keys must be
  /// views into their own text (a source loaded without shared keys).
  PlacedFindings findings();

 private:
  struct Example {
    const Yaml_Hash* record;
    bool floating;  // float mode was on as its entries began
  };
  struct Signature {
    Yaml_Keys keys;  // its first record's: every record counted has these, in order
    std::uint64_t count = 0;
    // The first few, in walk order: held in place, so that the groups of
    // many short lists, opened and ended one after another, allocate nothing.
    std::array<Example, kRecordExamples> examples;
    std::size_t kept = 0;
    std::span<const Example> held() const { return {examples.data(), kept}; }
  };
  struct Group {
    const Yaml_Hash* ht = nullptr;
    std::size_t depth = 0;
    std::uint64_t parent = 0;  // the walk holding the records (0: none)
    std::uint64_t records = 0;
    std::uint64_t untracked = 0;  // records past kRecordSignatures sequences
    std::size_t last = 0;         // the signature the previous record had
    std::vector<Signature> signatures;
  };
  struct Walk {
    std::size_t depth;
    std::uint64_t id;
  };

  // The slow paths of walked: a group not yet open, and keys other than
  // the last record's. False: the record is only counted, or not at all.
  bool enterGroup(const Yaml_Element* ht, std::size_t depth, std::uint64_t parent);
  bool enterSignature(Group& group, Yaml_Keys keys);
  // The innermost walk in progress has ended: its groups are judged.
  void endWalk();
  void endGroup(const Group& group);

  struct Facts;
  const Facts& factsOf(const Yaml_Hash* ht);
  void report(const Group& group, const Facts& facts, std::size_t& budget);

  const Yaml_Element* transform_;
  // The walks in progress, outermost first, and the groups open in them, in
  // the order they opened: the groups of a walk are the last ones open.
  // Slots past `open_` are ended groups kept for their storage.
  std::vector<Walk> path_;
  std::vector<Group> slots_;
  std::size_t open_ = 0;
  std::size_t lastGroup_ = 0;  // the group of the last record walked
  std::uint64_t walks_ = 0;
  std::unordered_map<const Yaml_Element*, std::unique_ptr<Facts>> facts_;
  std::unordered_map<const Yaml_Element*, std::size_t> budgets_;
  PlacedFindings found_;
};

}  // namespace kesp::check
