// SPDX-License-Identifier: MIT
// Warnings about a source document that kesp reads without complaint but
// most likely not as its author meant: the text is looked at beside the
// tree kesp built from it.
#pragma once

#include <optional>
#include <string_view>

#include "check/finding.h"
#include "yaml/element.h"

namespace kesp::check {

/// How lintSource goes about its work; the findings are the same either way.
struct SourceLintOptions {
  /// A value none of whose bytes the rules look at is passed after one
  /// quick test instead of being read by each rule. Off only where a test
  /// compares the two.
  bool quickPass = true;
};

/// Warnings for the source document `text`, which loaded into `root`
/// (keys and scalar texts of the tree are views into `text`). Each finding's
/// offset is the byte where the wrong text begins. Never throws for any
/// text that loadYaml accepted.
Findings lintSource(std::string_view text, const Yaml_Element* root,
                    const SourceLintOptions& options = {});
/// The same warnings, each given to `sink` as it is found.
void lintSource(std::string_view text, const Yaml_Element* root, FindingSink& sink,
                const SourceLintOptions& options = {});

/// For a hash of the tree that repeats a key ("source hash repeats a key."):
/// the second occurrence of the key, with a hint when the repeated key is
/// the empty one of `- ` items written at their key's indentation.
std::optional<Finding> explainRepeatedKey(std::string_view text, const Yaml_Element* root,
                                          const Yaml_Element* hash);

}  // namespace kesp::check
