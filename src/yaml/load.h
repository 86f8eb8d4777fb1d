// SPDX-License-Identifier: MIT
// Document loading: the text of one document to its tree.
#pragma once

#include <string_view>

#include "yaml/arena.h"
#include "yaml/element.h"

namespace kesp {

/// Loads the document in `text` and returns its root, never null. Keys and
/// scalar texts are views into `text`, which must outlive the tree; the
/// nodes live in `arena`. The builder keeps its own stack, so nesting depth
/// is bounded by memory only. Raises Yaml_Error with "YAML Initialization
/// Error", "YAML Type Error" or "YAML Error".
const Yaml_Element* loadYaml(std::string_view expectedTag, std::string_view text,
                             Arena& arena = Arena::forRun());

}  // namespace kesp
