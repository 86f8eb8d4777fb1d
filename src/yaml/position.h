// SPDX-License-Identifier: MIT
// Where things stand in a loaded text: line and column of a byte, and the
// byte at which a node of the tree begins. Keys and scalar texts are views
// into the text, so a node's place is found from them without any record
// kept while loading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "yaml/element.h"

namespace kesp {

struct Yaml_Position {
  std::size_t offset = 0;  // byte offset into the text
  std::uint32_t line = 1;  // 1-based; CR LF, LF and a lone CR each end a line
  std::uint32_t column = 1;  // 1-based, in bytes from the line's start
};

/// The lines of one text, indexed on the first question so that many
/// offsets can be placed; a text nobody asks about is never scanned.
class Yaml_LineIndex {
 public:
  explicit Yaml_LineIndex(std::string_view text) : text_(text) {}
  /// Line and column of `offset`; an offset past the end is placed at the end.
  Yaml_Position position(std::size_t offset) const;
  /// The text of line `line` (1-based), without its line break.
  std::string_view lineText(std::uint32_t line) const;
  /// True when `piece` is a view into this text (an empty view with a place
  /// in it counts).
  bool contains(std::string_view piece) const;
  std::size_t offsetOf(std::string_view piece) const { return std::size_t(piece.data() - text_.data()); }
  std::string_view text() const { return text_; }

 private:
  const std::vector<std::size_t>& starts() const;

  std::string_view text_;
  mutable std::vector<std::size_t> starts_;  // offset of each line's first byte
};

/// The view that marks where `node` begins: a scalar's text as written, a
/// hash's first key, a list's first item. Its data() is null for a node
/// that has no place in any text (a computed value, the empty document).
std::string_view Yaml_anchorOf(const Yaml_Element* node);

/// Where `node` stands in the tree under `root`: the hash or list holding it
/// and, in a hash, the key it is stored under (the last occurrence when the
/// key repeats). parent is null when node is root or not in the tree.
struct Yaml_Place {
  const Yaml_Element* parent = nullptr;
  std::string_view key;
};
Yaml_Place Yaml_placeOf(const Yaml_Element* root, const Yaml_Element* node);

}  // namespace kesp
