// SPDX-License-Identifier: MIT
// Document loading: the text of one document to its tree.
#pragma once

#include <string_view>

#include "yaml/arena.h"
#include "yaml/element.h"

namespace kesp {

/// How loadYaml builds the tree.
struct Yaml_LoadOptions {
  /// A hash whose keys are, in order, those of the hash made just before it
  /// at the same depth (the records of a list, most often) keeps a word
  /// that points at that hash's keys instead of a copy of them. Its keys
  /// are then the same bytes at an earlier place in the text, so where a
  /// key stands (Yaml_anchorOf, Yaml_placeOf) is not told by its view: for
  /// runs that never ask where anything stands.
  bool shareKeys = false;
};

/// Loads the document in `text` and returns its root, never null. Keys and
/// scalar texts are views into `text`, which must outlive the tree; the
/// nodes live in `arena`. The builder keeps its own stack, so nesting depth
/// is bounded by memory only. Raises Yaml_Error with "YAML Initialization
/// Error", "YAML Type Error" or "YAML Error".
const Yaml_Element* loadYaml(std::string_view expectedTag, std::string_view text,
                             Arena& arena = Arena::forRun());
const Yaml_Element* loadYaml(std::string_view expectedTag, std::string_view text, Arena& arena,
                             const Yaml_LoadOptions& options);

}  // namespace kesp
