// SPDX-License-Identifier: MIT
// Warnings about transforms and programs that kesp runs without complaint
// but not as written: calls that never run, text that looks like a call,
// misspelled reserved keys, branches that run before their condition, keys
// written twice in one hash and arguments that no built-in reads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "check/finding.h"
#include "yaml/element.h"

namespace kesp::check {

/// The text between single quotes, as messages name keys and names.
std::string quoted(std::string_view text);

/// The language's built-ins and, in transforms, the seven directives.
bool isBuiltIn(std::string_view name, bool withDirectives);
/// Every name a call can reach from anywhere: the document's top-level
/// methods, the built-ins and, in a transform, the directives.
std::vector<std::string_view> callableNames(const Yaml_Element* document, bool transform);
/// The reserved keys of a transform hash ("kes-head" ... "kes-item").
bool isReservedKey(std::string_view key);

/// The name among `candidates` nearest to `name` by edit distance, when it
/// is near enough to be a likely slip; empty otherwise.
std::string_view nearestName(std::string_view name, const std::vector<std::string_view>& candidates);

/// nearestName over one list of candidates for many names, without
/// comparing each name with every candidate: a name is compared only with
/// the candidates whose length is within two of its own, and a length (of
/// short candidates) that many names ask for is indexed: a candidate within
/// two edits of a name (a transposition counts as one) shares with it a
/// text made by deleting at most two bytes from each, so only candidates
/// that share one are compared. Answers exactly as nearestName(name,
/// candidates).
class NearestNames {
 public:
  explicit NearestNames(const std::vector<std::string_view>& candidates);
  std::string_view nearest(std::string_view name) const;

 private:
  using Variants = std::vector<std::pair<std::uint64_t, std::uint32_t>>;
  // The candidates of one length. They are compared one by one with the
  // names asked until that has cost about what indexing them would: most
  // lengths are asked by no name or a few, and the index of a long
  // candidate holds a variant for every pair of its bytes.
  struct Group {
    std::vector<std::uint32_t> members;  // indexes into candidates_, in order
    std::size_t scans = 0;               // names compared with every member
    bool indexed = false;
    // A hash of each variant of each member, beside the member's index,
    // sorted by hash: the member itself and those one byte shorter, which
    // find every candidate one edit away; and those two bytes shorter.
    Variants nearVariants;
    Variants farVariants;
  };
  void index(Group& group) const;
  // Lowers best and bestDistance to the first of group's members nearest
  // to name, if any is nearer than bestDistance or as near and earlier.
  void search(Group& group, std::string_view name, std::size_t allowed, std::uint32_t& best,
              std::size_t& bestDistance) const;

  std::vector<std::string_view> candidates_;  // the first of each text, in their order
  mutable std::vector<Group> groups_;         // by length; indexed as names ask
};

/// Calls visit(hash) for every hash of the tree under `root` as it is
/// written: the values beside a repeated key included, so that what a
/// repeat drops is looked at too. An explicit stack: documents nest as deep
/// as their text allows.
template <class Visit>
void forEachWrittenHash(const Yaml_Element* root, Visit visit) {
  std::vector<const Yaml_Element*> pending{root};
  while (!pending.empty()) {
    const Yaml_Element* node = pending.back();
    pending.pop_back();
    if (node->isList()) {
      for (const Yaml_Element* item : node->getItems()) {
        if (!item->isScalar()) pending.push_back(item);
      }
      continue;
    }
    if (!node->isHash()) continue;
    const auto* hash = static_cast<const Yaml_Hash*>(node);
    const Yaml_Items values = hash->getValues();
    if (values.size() == hash->getKeys().size()) {
      for (const Yaml_Element* value : values) {
        if (!value->isScalar()) pending.push_back(value);
      }
    } else {
      // A hash made from a built table keeps no values beside its keys.
      hash->getMap().forEach([&pending](std::string_view, const Yaml_Element* value) {
        if (!value->isScalar()) pending.push_back(value);
        return true;
      });
    }
    visit(hash);
  }
}

/// Checks code (method bodies, code templates). Documents are trees, so
/// code reached from two templates is never the same node; the caller
/// hands each template over once.
class CodeLinter {
 public:
  /// `document` is the program or transform whose methods calls may reach.
  CodeLinter(const Yaml_Element* document, bool transform);

  /// A method body or code template and all code inside it.
  void lintCode(const Yaml_Element* code);
  /// A scalar template: text that begins with '@' and a callable name.
  void lintScalarTemplate(const Yaml_Element* scalar);
  /// Every method body at the document's top level (in a transform, its
  /// keys other than the reserved ones).
  void lintMethods();

  PlacedFindings& findings() { return findings_; }

 private:
  bool callable(std::string_view name) const;
  bool defines(std::string_view name) const;
  // The warning for `argument`, which the built-in `name` does not take,
  // unless something in the document may read it all the same.
  void lintArgument(std::string_view name, std::string_view argument, const Yaml_Element* value);
  // Fills definedNames_ and readNames_, once.
  void learnNames();

  const Yaml_Element* document_;
  bool transform_;
  PlacedFindings findings_;
  // Kept between calls: most code is a hash of one call, and lintCode runs
  // once for every template of a run.
  std::vector<const Yaml_Element*> pending_;
  std::vector<std::string_view> calls_;
  // Learnt at the first argument a built-in does not take: the names that
  // any hash of the document defines as a method (which hides a built-in),
  // and those that its code reads or calls ("@name", "@name:"), which a
  // branch of if sees among if's own arguments.
  bool namesLearnt_ = false;
  std::unordered_set<std::string_view> definedNames_;
  std::unordered_set<std::string> readNames_;
};

/// Keys written more than once in one hash of a transform or program, in
/// every hash of it: a warning at the second, a note at the first. The
/// top-level keys of a program are its methods, and are named so.
PlacedFindings lintRepeatedKeys(const Yaml_Element* document, bool program);

/// Keys beginning with "kes-" in a transform that are neither reserved keys
/// nor directives, nor names the transform defines and calls, nor keys of
/// the source; and "@kes-" calls of no directive or method.
PlacedFindings lintKesNames(const Yaml_Element* transform, const Yaml_Element* source);

}  // namespace kesp::check
