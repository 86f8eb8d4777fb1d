// SPDX-License-Identifier: MIT
// Line and column of offsets in a loaded text, and where nodes begin.
#include "yaml/position.h"

#include <algorithm>
#include <functional>

namespace kesp {

const std::vector<std::size_t>& Yaml_LineIndex::starts() const {
  if (!starts_.empty()) return starts_;
  starts_.push_back(0);
  for (std::size_t i = 0; i < text_.size(); ++i) {
    const char c = text_[i];
    // CR LF ends a line once, at its LF, and a lone CR ends one too: "a\r\nb" gives the starts 0
    // and 3.
    if (c == '\n' || (c == '\r' && (i + 1 == text_.size() || text_[i + 1] != '\n'))) {
      starts_.push_back(i + 1);
    }
  }
  return starts_;
}

Yaml_Position Yaml_LineIndex::position(std::size_t offset) const {
  offset = std::min(offset, text_.size());
  const std::vector<std::size_t>& lines = starts();
  const auto next = std::upper_bound(lines.begin(), lines.end(), offset);
  const std::size_t line = std::size_t(next - lines.begin());  // >= 1: lines[0] is 0
  Yaml_Position p;
  p.offset = offset;
  p.line = std::uint32_t(line);
  p.column = std::uint32_t(offset - lines[line - 1] + 1);
  return p;
}

std::string_view Yaml_LineIndex::lineText(std::uint32_t line) const {
  const std::vector<std::size_t>& lines = starts();
  if (line == 0 || line > lines.size()) return {};
  const std::size_t begin = lines[line - 1];
  std::size_t end = line < lines.size() ? lines[line] : text_.size();
  while (end > begin && (text_[end - 1] == '\n' || text_[end - 1] == '\r')) --end;
  return text_.substr(begin, end - begin);
}

bool Yaml_LineIndex::contains(std::string_view piece) const {
  if (!piece.data() || !text_.data()) return false;
  // The built-in comparison of pointers into unrelated storage is unspecified; std::less_equal
  // orders them all.
  const std::less_equal<const char*> le;
  return le(text_.data(), piece.data()) && le(piece.data() + piece.size(), text_.data() + text_.size());
}

// Follows only first items downwards, so a list whose first item is an empty list or hash gives an
// empty view, whatever comes after it.
std::string_view Yaml_anchorOf(const Yaml_Element* node) {
  // Lists nest only as deep as the document, so this loop ends.
  while (node) {
    if (node->isScalar()) return node->getText();
    if (node->isHash()) {
      const Yaml_Keys keys = static_cast<const Yaml_Hash*>(node)->getKeys();
      return keys.empty() ? std::string_view{} : keys.front();
    }
    const Yaml_Items items = node->getItems();
    if (items.empty()) return {};
    node = items.front();
  }
  return {};
}

// Matches nodes by address, not by content, and checks children only, so asking for the root
// itself gives an empty place.
Yaml_Place Yaml_placeOf(const Yaml_Element* root, const Yaml_Element* node) {
  // An explicit stack: documents nest as deep as their text allows.
  std::vector<const Yaml_Element*> pending{root};
  while (!pending.empty()) {
    const Yaml_Element* parent = pending.back();
    pending.pop_back();
    if (parent->isHash()) {
      const auto* hash = static_cast<const Yaml_Hash*>(parent);
      const Yaml_Keys keys = hash->getKeys();
      const Yaml_Items values = hash->getValues();
      for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::string_view key = keys[i];
        // Beside its key when the hash keeps its values so; no table is built.
        const Yaml_Element* child = values.size() == keys.size() ? values[i] : hash->get(key);
        if (child == node) return {parent, key};
        // Scalars have no children, so they stay off the stack.
        if (child && !child->isScalar()) pending.push_back(child);
      }
    } else if (parent->isList()) {
      for (const Yaml_Element* child : parent->getItems()) {
        if (child == node) return {parent, {}};
        if (!child->isScalar()) pending.push_back(child);
      }
    }
  }
  return {};
}

}  // namespace kesp
