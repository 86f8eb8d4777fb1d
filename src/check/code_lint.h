// SPDX-License-Identifier: MIT
// Warnings about transforms and programs that kesp runs without complaint
// but not as written: calls that never run, text that looks like a call,
// misspelled reserved keys and branches that run before their condition.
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
/// comparing each name with every candidate: a candidate within two edits
/// of a name (a transposition counts as one) shares with it a text made by
/// deleting at most two bytes from each, so only candidates that share one
/// are compared. Answers exactly as nearestName(name, candidates).
class NearestNames {
 public:
  explicit NearestNames(const std::vector<std::string_view>& candidates);
  std::string_view nearest(std::string_view name) const;

 private:
  using Variants = std::vector<std::pair<std::uint64_t, std::uint32_t>>;
  // The candidates that share a variant with one of name's, in order.
  std::vector<std::string_view> shortlist(std::string_view name, bool twoDeletions) const;

  std::vector<std::string_view> candidates_;  // the first of each text, in their order
  // A hash of each variant of each candidate, beside the candidate's index,
  // sorted by hash: the candidate itself and those one byte shorter, which
  // find every candidate one edit away; and those two bytes shorter.
  Variants nearVariants_;
  Variants farVariants_;
};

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

  const Yaml_Element* document_;
  bool transform_;
  PlacedFindings findings_;
  // Kept between calls: most code is a hash of one call, and lintCode runs
  // once for every template of a run.
  std::vector<const Yaml_Element*> pending_;
  std::vector<std::string_view> calls_;
};

/// Keys beginning with "kes-" in a transform that are neither reserved keys
/// nor directives, nor names the transform defines and calls, nor keys of
/// the source; and "@kes-" calls of no directive or method.
PlacedFindings lintKesNames(const Yaml_Element* transform, const Yaml_Element* source);

}  // namespace kesp::check
