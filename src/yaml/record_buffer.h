// SPDX-License-Identifier: MIT
// A record's entries kept beside the entry run until the record closes,
// instead of in the loader's scratch arrays.
#pragma once

#include <cstddef>
#include <string_view>

#include "yaml/element.h"

namespace kesp {

// The rule: the loader keeps the finished children of every open block in
// its scratch arrays and makes a hash, when it closes, from its slice of
// them (closeBlock in yaml/load.cpp); the slice is then dropped and the
// hash takes its place.
//
// The shortcut: a record that the entry run reads from its first line to
// its last, with at most kEntries entries, is made from this buffer, and
// only the hash goes to the scratch arrays; one push per record instead of
// two a line and two truncations. It holds for such records only: a record
// with more entries, or one left open for the tokens, has its entries so
// far moved to the scratch arrays first (spill), where the rule goes on.
// Model test: EntryRun.* (tests/yaml/entry_run_test.cpp), records of up to
// 40 entries among them.
class RecordBuffer {
 public:
  static constexpr std::size_t kEntries = 16;

  void clear() { count_ = 0; }
  bool full() const { return count_ == kEntries; }
  /// Room for one more entry is the caller's to check (full()).
  void add(std::string_view key, const Yaml_Element* node) {
    keys_[count_] = key;
    nodes_[count_] = node;
    ++count_;
  }
  Yaml_Keys keys() const { return {keys_, count_}; }
  Yaml_Items nodes() const { return {nodes_, count_}; }

 private:
  std::string_view keys_[kEntries];
  const Yaml_Element* nodes_[kEntries];
  std::size_t count_ = 0;
};

}  // namespace kesp
