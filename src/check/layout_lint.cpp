// SPDX-License-Identifier: MIT
// Lines that kesp reads at another level than their indentation shows.
#include "check/layout_lint.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "check/classes.h"
#include "check/code_lint.h"
#include "check/messages.h"
#include "yaml/position.h"

namespace kesp::check {
namespace {

bool isBreak(char c) { return c == '\n' || c == '\r'; }

// One line of the text around an offset.
struct Line {
  std::size_t start = 0;
  std::size_t content = 0;  // after the indentation
  std::size_t end = 0;      // before the line break
};

Line lineAt(std::string_view text, std::size_t offset) {
  Line line;
  std::size_t s = std::min(offset, text.size());
  while (s > 0 && !isBreak(text[s - 1])) --s;
  line.start = s;
  line.content = s;
  while (line.content < text.size() && (text[line.content] == ' ' || text[line.content] == '\t'))
    ++line.content;
  line.end = line.content;
  while (line.end < text.size() && !isBreak(text[line.end])) ++line.end;
  return line;
}

// The nearest line before `line` with content that is not a comment.
bool previousContent(std::string_view text, Line line, Line& out) {
  while (line.start > 0) {
    std::size_t p = line.start - 1;
    if (p > 0 && text[p] == '\n' && text[p - 1] == '\r') --p;
    line = lineAt(text, p);
    if (line.content < line.end && text[line.content] != '#') {
      out = line;
      return true;
    }
  }
  return false;
}

// The indentation's width as kesp measures it: a tab moves to the next
// multiple of 256.
std::size_t width(std::string_view text, const Line& line) {
  std::size_t w = 0;
  for (std::size_t i = line.start; i < line.content; ++i) {
    w = text[i] == '\t' ? (w & ~std::size_t{0xFF}) + 256 : w + 1;
  }
  return w;
}

bool indentedWithTab(std::string_view text, const Line& line) {
  return text.substr(line.start, line.content - line.start).find('\t') != std::string_view::npos;
}

// The key of a line "key:" with nothing after its colon; empty otherwise.
std::string_view bareKey(std::string_view text, const Line& line) {
  std::string_view content = text.substr(line.content, line.end - line.content);
  while (!content.empty() && (content.back() == ' ' || content.back() == '\t'))
    content.remove_suffix(1);
  if (content.size() < 2 || content.back() != ':' || content.front() == '-') return {};
  content.remove_suffix(1);
  while (!content.empty() && content.back() == ' ') content.remove_suffix(1);
  return content.find_first_of(" \t:") == std::string_view::npos ? content : std::string_view{};
}

// Why the '- ' line at `dash` is an entry of a hash, from the lines above.
std::string emptyKeyReason(std::string_view text, std::size_t dash) {
  const Line line = lineAt(text, dash);
  Line above;
  if (previousContent(text, line, above)) {
    const std::size_t here = width(text, line);
    const std::size_t there = width(text, above);
    if (const std::string_view key = bareKey(text, above); !key.empty() && there == here) {
      return std::string(messages::kEmptyKeyBesideKey) + std::string(key) +
             std::string(messages::kEmptyKeyBesideKeyFix) + std::string(key) + "'";
    }
    // Tabs above and spaces here: what looks level is not.
    if (there > here && indentedWithTab(text, above) && !indentedWithTab(text, line))
      return std::string(messages::kEmptyKeyAfterTab);
    if (there > here && text[above.content] == '-') return std::string(messages::kEmptyKeyShallow);
  }
  if (indentedWithTab(text, line)) return std::string(messages::kEmptyKeyTab);
  return std::string(messages::kEmptyKeyAmongKeys);
}

bool isCode(const Yaml_Element* hash) {
  for (std::string_view key : static_cast<const Yaml_Hash*>(hash)->getKeys()) {
    if (!key.empty() && key.front() == '@') return true;
  }
  return false;
}

bool isTransformHash(const Yaml_Element* node) { return node->isHash() && !isCode(node); }

constexpr std::array<std::string_view, 4> kWalkKeys = {"kes-list", "kes-hash", "kes-any-list",
                                                       "kes-any-hash"};

// The view of the last occurrence of `key` among the hash's keys.
std::string_view keyView(const Yaml_Element* hash, std::string_view key) {
  std::string_view found;
  for (std::string_view k : static_cast<const Yaml_Hash*>(hash)->getKeys()) {
    if (k == key) found = k;
  }
  return found;
}

// How kesp reads a node of a transform: as a transform applied to a
// source node, as a list transform or as a hash transform.
enum class Role { Node, ListTransform, HashTransform };

// kes-item is read in list and hash transforms only; in a transform
// applied to a node it is never read.
void lintStrayItems(const Yaml_Element* transform, PlacedFindings& out) {
  std::vector<std::pair<const Yaml_Element*, Role>> pending{{transform, Role::Node}};
  while (!pending.empty()) {
    const auto [node, role] = pending.back();
    pending.pop_back();
    if (node->isList()) {
      for (const Yaml_Element* item : node->getItems()) {
        if (item->isList() || isTransformHash(item)) pending.push_back({item, role});
      }
      continue;
    }
    if (!isTransformHash(node)) continue;
    const auto* hash = static_cast<const Yaml_Hash*>(node);
    if (role == Role::Node) {
      std::string_view beside;
      bool leftToRun = false;
      for (std::string_view key : kWalkKeys) {
        const Yaml_Element* walk = hash->get(key);
        if (!walk) continue;
        if (beside.empty()) beside = key;
        // The run fails where this transform lacks kes-item, and says so there.
        if (isTransformHash(walk) && !walk->get("kes-item")) leftToRun = true;
        pending.push_back(
            {walk, key.ends_with("list") ? Role::ListTransform : Role::HashTransform});
      }
      if (const Yaml_Element* scalar = hash->get("kes-scalar"))
        pending.push_back({scalar, Role::Node});
      if (!beside.empty() && !leftToRun && hash->get("kes-item")) {
        out.push_back({keyView(hash, "kes-item"), Severity::Warning,
                       std::string(messages::kItemOneLevelOut) + std::string(beside) +
                           std::string(messages::kItemOneLevelOutFix) + std::string(beside) + "'",
                       classes::kIndentation});
      }
      continue;
    }
    if (role == Role::ListTransform) {
      if (const Yaml_Element* item = hash->get("kes-item")) pending.push_back({item, Role::Node});
      continue;
    }
    // A hash transform: kes-item and the per-key entries are transforms.
    const Yaml_Keys keys = hash->getKeys();
    const Yaml_Items values = hash->getValues();
    for (std::size_t i = 0; i < keys.size() && i < values.size(); ++i) {
      if (keys[i] == "kes-head" || keys[i] == "kes-foot") continue;
      pending.push_back({values[i], Role::Node});
    }
  }
}

}  // namespace

PlacedFindings lintLayout(const Yaml_Element* document, std::string_view text, bool transform) {
  PlacedFindings out;
  const auto inText = [text](std::string_view piece) {
    return piece.data() >= text.data() && piece.data() <= text.data() + text.size();
  };
  forEachWrittenHash(document, [&](const Yaml_Hash* hash) {
    // The first of each hash: the items after it are the same slip.
    for (std::string_view key : hash->getKeys()) {
      if (!key.empty() || !inText(key)) continue;
      const std::size_t dash = std::size_t(key.data() - text.data());
      out.push_back({key, Severity::Warning,
                     std::string(messages::kEmptyKeyEntry) + emptyKeyReason(text, dash),
                     classes::kIndentation});
      break;
    }
  });
  if (transform) lintStrayItems(document, out);
  std::sort(out.begin(), out.end(),
            [](const Placed& a, const Placed& b) { return a.at.data() < b.at.data(); });
  return out;
}

std::string_view strayItemBeside(const Yaml_Element* transform, const Yaml_Element* walked,
                                 std::string_view& reserved) {
  const Yaml_Place place = Yaml_placeOf(transform, walked);
  if (!place.parent || !place.parent->isHash()) return {};
  if (std::find(kWalkKeys.begin(), kWalkKeys.end(), place.key) == kWalkKeys.end()) return {};
  if (!place.parent->get("kes-item")) return {};
  reserved = place.key;
  return keyView(place.parent, "kes-item");
}

std::string_view argumentBesideCall(const Yaml_Element* call, std::string_view name,
                                    std::string_view& callKey) {
  if (!call || !call->isHash() || name.empty() || name.front() == '@') return {};
  const std::string_view beside = keyView(call, name);
  if (!beside.data()) return {};
  for (std::string_view key : static_cast<const Yaml_Hash*>(call)->getKeys()) {
    if (key.empty() || key.front() != '@') continue;
    const Yaml_Element* arguments = call->get(key);
    // Nothing under the call, or arguments without this one.
    if ((arguments->isScalar() && arguments->getText().empty()) ||
        (arguments->isHash() && !arguments->get(name))) {
      callKey = key;
      return beside;
    }
  }
  return {};
}

std::string_view argumentAfterCall(const Yaml_Element* document, std::string_view text,
                                   const Yaml_Element* call, std::string_view name,
                                   std::string_view& callKey) {
  if (!call || !call->isHash() || name.empty()) return {};
  const Yaml_Place place = Yaml_placeOf(document, call);
  if (!place.parent || !place.parent->isList()) return {};
  const Yaml_Items items = place.parent->getItems();
  std::size_t i = 0;
  while (i < items.size() && items[i] != call) ++i;
  if (i + 1 >= items.size() || !items[i + 1]->isScalar()) return {};
  // The line of the next item, up to its value: "name:" there is the key
  // that the list dropped.
  const std::string_view value = items[i + 1]->getText();
  if (value.data() < text.data() || value.data() > text.data() + text.size()) return {};
  const std::size_t at = std::size_t(value.data() - text.data());
  const Line line = lineAt(text, at);
  std::string_view before = text.substr(line.content, at - line.content);
  while (!before.empty() && before.back() == ' ') before.remove_suffix(1);
  if (before.size() != name.size() + 1 || !before.starts_with(name) || before.back() != ':') {
    return {};
  }
  for (std::string_view k : static_cast<const Yaml_Hash*>(call)->getKeys()) {
    if (!k.empty() && k.front() == '@') {
      callKey = k;
      return text.substr(line.content, name.size());
    }
  }
  return {};
}

}  // namespace kesp::check
