// SPDX-License-Identifier: MIT
// Static checks of code and of the names a transform uses.
#include "check/code_lint.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "check/classes.h"
#include "check/messages.h"
#include "yaml/scalar.h"

namespace kesp::check {

namespace {

constexpr std::array<std::string_view, 4> kBuiltIns = {"print", "if", "nequal", "add"};
constexpr std::array<std::string_view, 7> kDirectives = {
    "kes-key", "kes-value", "kes-indent", "kes-float", "kes-skip", "kes-warning", "kes-error"};
constexpr std::array<std::string_view, 8> kReserved = {"kes-head",     "kes-foot",   "kes-list",
                                                       "kes-hash",     "kes-scalar", "kes-any-list",
                                                       "kes-any-hash", "kes-item"};

bool isDirective(std::string_view name) {
  return std::find(kDirectives.begin(), kDirectives.end(), name) != kDirectives.end();
}

bool isNameByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '*' || c == '+' || c == '@' || c == '-' || c >= 0x80;
}

bool isName(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return isNameByte(static_cast<unsigned char>(c));
  });
}

// The '@' keys of a hash in table order: the first is the call that runs.
// A hash's entries in table order. A hash of one entry, as most calls are,
// has that order whether or not its table was built: it is not built for it.
template <class Visit>
void forEachEntry(const Yaml_Element* hash, Visit visit) {
  const auto* h = static_cast<const Yaml_Hash*>(hash);
  if (h->getKeys().size() == 1 && h->getValues().size() == 1) {
    visit(h->getKeys()[0], h->getValues()[0]);
    return;
  }
  hash->getMap().forEach(visit);
}

void callKeys(const Yaml_Element* hash, std::vector<std::string_view>& keys) {
  keys.clear();
  forEachEntry(hash, [&keys](std::string_view key, const Yaml_Element*) {
    if (!key.empty() && key.front() == '@') keys.push_back(key);
    return true;
  });
}

// Every node of a tree, without recursion (documents nest deep).
template <class Visit>
void forEachNode(const Yaml_Element* root, Visit visit) {
  std::vector<const Yaml_Element*> pending{root};
  while (!pending.empty()) {
    const Yaml_Element* node = pending.back();
    pending.pop_back();
    visit(node);
    if (node->isHash()) {
      // A hash that repeats no key has in its values what its table holds;
      // walked so, the tables of the many hashes never asked are not built.
      const auto* hash = static_cast<const Yaml_Hash*>(node);
      const Yaml_Items values = hash->getValues();
      if (values.size() == hash->getKeys().size() && hash->keysComplete()) {
        for (const Yaml_Element* child : values) pending.push_back(child);
        continue;
      }
      node->getMap().forEach([&pending](std::string_view, const Yaml_Element* child) {
        pending.push_back(child);
        return true;
      });
    } else if (node->isList()) {
      for (const Yaml_Element* child : node->getItems()) pending.push_back(child);
    }
  }
}

}  // namespace

std::string quoted(std::string_view text) {
  std::string result;
  result.reserve(text.size() + 2);
  result += '\'';
  result.append(text);
  result += '\'';
  return result;
}

bool isBuiltIn(std::string_view name, bool withDirectives) {
  if (std::find(kBuiltIns.begin(), kBuiltIns.end(), name) != kBuiltIns.end()) return true;
  return withDirectives && isDirective(name);
}

std::vector<std::string_view> callableNames(const Yaml_Element* document, bool transform) {
  std::vector<std::string_view> names(kBuiltIns.begin(), kBuiltIns.end());
  if (transform) names.insert(names.end(), kDirectives.begin(), kDirectives.end());
  if (document->isHash()) {
    for (std::string_view key : static_cast<const Yaml_Hash*>(document)->getKeys()) {
      if (!(transform && isReservedKey(key))) names.push_back(key);
    }
  }
  return names;
}

bool isReservedKey(std::string_view key) {
  return std::find(kReserved.begin(), kReserved.end(), key) != kReserved.end();
}

namespace {

// Edits between two names, a swap of neighbours counting as one edit (the
// most common slip of all), when they are at most bound; bound + 1
// otherwise: only the cells within bound of the diagonal can lie on a path
// that short. Names compared are short (nearestName compares none over 66
// bytes), so three rows on the stack hold the table.
std::size_t editDistanceWithin(std::string_view a, std::string_view b, std::size_t bound) {
  constexpr std::size_t kShort = 67;
  const std::size_t over = bound + 1;
  if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > bound) return over;
  std::size_t rows[3][kShort];
  std::vector<std::size_t> heap;
  std::size_t* row[3] = {rows[0], rows[1], rows[2]};
  if (b.size() + 1 > kShort) {
    heap.resize(3 * (b.size() + 1));
    for (std::size_t r = 0; r < 3; ++r) row[r] = heap.data() + r * (b.size() + 1);
  }
  // row[0] is row i, row[1] row i - 1, row[2] row i - 2.
  for (std::size_t j = 0; j <= b.size(); ++j) row[0][j] = std::min(j, over);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t* const older = row[2];
    row[2] = row[1];
    row[1] = row[0];
    row[0] = older;
    std::size_t* const d = row[0];
    const std::size_t* const up = row[1];
    const std::size_t* const up2 = row[2];
    std::fill(d, d + b.size() + 1, over);
    d[0] = std::min(i, over);
    const std::size_t first = i > bound ? i - bound : 1;
    const std::size_t last = std::min(b.size(), i + bound);
    std::size_t least = d[0];
    for (std::size_t j = first; j <= last; ++j) {
      std::size_t v =
          std::min({up[j] + 1, d[j - 1] + 1, up[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        v = std::min(v, up2[j - 2] + 1);
      }
      d[j] = std::min(v, over);
      least = std::min(least, d[j]);
    }
    if (least >= over) return over;
  }
  return row[0][b.size()];
}

}  // namespace

std::string_view nearestName(std::string_view name,
                             const std::vector<std::string_view>& candidates) {
  std::string_view best;
  // Names far longer than any slip would make are not compared at all.
  if (name.size() > 64) return best;
  // Two edits for a name of some length, one for a short one: more would
  // suggest names that only share a prefix. A candidate further away than
  // that is never the answer, so its distance is only told as too far.
  const std::size_t allowed = name.size() >= 6 ? 2 : 1;
  std::size_t bestDistance = 0;
  for (std::string_view candidate : candidates) {
    if (candidate.size() > name.size() + 2 || name.size() > candidate.size() + 2) continue;
    const std::size_t d = editDistanceWithin(name, candidate, allowed);
    if (d == 0) continue;
    if (best.empty() || d < bestDistance) {
      best = candidate;
      bestDistance = d;
    }
  }
  return bestDistance <= allowed ? best : std::string_view{};
}

namespace {

// The longest name nearestName compares, and so the longest candidate it
// can answer with.
constexpr std::size_t kLongestName = 64;
constexpr std::size_t kLongestCandidate = kLongestName + 2;

// FNV-1a of text without the bytes at positions skip1 and skip2 (npos:
// none).
std::uint64_t hashWithout(std::string_view text, std::size_t skip1, std::size_t skip2) {
  std::uint64_t h = 14695981039346656037ull;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == skip1 || i == skip2) continue;
    h = (h ^ static_cast<unsigned char>(text[i])) * 1099511628211ull;
  }
  return h;
}

// Calls visit(hash, deleted) for every text made by deleting at most two
// bytes of text; `deleted` is how many (0, 1 or 2).
template <class Visit>
void forEachVariant(std::string_view text, bool twoDeletions, Visit visit) {
  constexpr std::size_t none = std::string_view::npos;
  visit(hashWithout(text, none, none), 0);
  for (std::size_t i = 0; i < text.size(); ++i) {
    visit(hashWithout(text, i, none), 1);
    if (!twoDeletions) continue;
    for (std::size_t j = i + 1; j < text.size(); ++j) visit(hashWithout(text, i, j), 2);
  }
}

}  // namespace

NearestNames::NearestNames(const std::vector<std::string_view>& candidates) {
  // A later copy of a text never wins over its first, so one of each will do.
  std::unordered_set<std::string_view> seen;
  for (std::string_view candidate : candidates) {
    if (candidate.size() > kLongestCandidate || !seen.insert(candidate).second) continue;
    const auto index = static_cast<std::uint32_t>(candidates_.size());
    candidates_.push_back(candidate);
    forEachVariant(candidate, true, [&](std::uint64_t h, int deleted) {
      (deleted < 2 ? nearVariants_ : farVariants_).emplace_back(h, index);
    });
  }
  std::sort(nearVariants_.begin(), nearVariants_.end());
  std::sort(farVariants_.begin(), farVariants_.end());
}

std::vector<std::string_view> NearestNames::shortlist(std::string_view name,
                                                      bool twoDeletions) const {
  std::vector<std::uint32_t> near;
  const auto take = [&](const Variants& variants, std::uint64_t h) {
    auto it =
        std::lower_bound(variants.begin(), variants.end(), std::make_pair(h, std::uint32_t{0}));
    for (; it != variants.end() && it->first == h; ++it) near.push_back(it->second);
  };
  forEachVariant(name, twoDeletions, [&](std::uint64_t h, int) {
    take(nearVariants_, h);
    if (twoDeletions) take(farVariants_, h);
  });
  // In the candidates' order, as nearestName meets them: it keeps the first
  // of the nearest.
  std::sort(near.begin(), near.end());
  near.erase(std::unique(near.begin(), near.end()), near.end());
  std::vector<std::string_view> list;
  list.reserve(near.size());
  for (const std::uint32_t index : near) list.push_back(candidates_[index]);
  return list;
}

std::string_view NearestNames::nearest(std::string_view name) const {
  if (name.size() > kLongestName) return {};
  // One edit is the least a slip can be, and every candidate one edit away
  // shares a variant with at most one byte deleted from each: the first of
  // those is the answer when there is one.
  for (std::string_view candidate : shortlist(name, false)) {
    if (candidate.size() + 1 >= name.size() && candidate.size() <= name.size() + 1 &&
        editDistanceWithin(name, candidate, 1) == 1) {
      return candidate;
    }
  }
  return nearestName(name, shortlist(name, true));
}

CodeLinter::CodeLinter(const Yaml_Element* document, bool transform)
    : document_(document), transform_(transform) {}

bool CodeLinter::defines(std::string_view name) const {
  return document_->isHash() && document_->getMap().find(name);
}

bool CodeLinter::callable(std::string_view name) const {
  return defines(name) || isBuiltIn(name, transform_);
}

void CodeLinter::lintMethods() {
  if (!document_->isHash()) return;
  document_->getMap().forEach([this](std::string_view key, const Yaml_Element* body) {
    if (!(transform_ && isReservedKey(key))) lintCode(body);
    return true;
  });
}

void CodeLinter::lintScalarTemplate(const Yaml_Element* scalar) {
  // Most templates are plain text, whose value is their text: no copy.
  ScalarValue held;
  const std::string_view value = held.assign(scalar->getText(), scalar->isPlain());
  if (value.size() < 2 || value.front() != '@') return;
  const std::string_view name = value.substr(1);
  // Text such as "@Override" is meant as text; only a callable name (or a
  // misspelled directive) shows a forgotten colon.
  if (!isName(name) || !(callable(name) || name.starts_with("kes-"))) return;
  findings_.push_back(
      {scalar->getText(), Severity::Warning,
       quoted(value) + " " + std::string(messages::kAtTemplate) + std::string(value) + ":'",
       classes::kCallColon});
}

void CodeLinter::lintCode(const Yaml_Element* code) {
  std::vector<const Yaml_Element*>& pending = pending_;
  pending.assign(1, code);
  while (!pending.empty()) {
    const Yaml_Element* node = pending.back();
    pending.pop_back();
    if (node->isList()) {
      const Yaml_Items items = node->getItems();
      for (std::size_t i = 0; i < items.size(); ++i) {
        const Yaml_Element* item = items[i];
        if (!item->isScalar()) pending.push_back(item);
        if (i + 1 == items.size() || !item->isScalar()) continue;
        // A value in the middle of a sequence only reads a variable.
        ScalarValue held;
        const std::string_view value = held.assign(item->getText(), item->isPlain());
        if (value.size() < 2 || value.front() != '@') continue;
        const std::string_view name = value.substr(1);
        if (!isName(name) || !callable(name)) continue;
        findings_.push_back(
            {item->getText(), Severity::Warning,
             quoted(value) + " " + std::string(messages::kAtStatement) + std::string(value) + ":'",
             classes::kCallColon});
      }
      continue;
    }
    if (!node->isHash()) continue;
    std::vector<std::string_view>& calls = calls_;
    callKeys(node, calls);
    for (std::size_t i = 1; i < calls.size(); ++i) {
      findings_.push_back({calls[i], Severity::Warning,
                           std::string(messages::kSecondCall) + std::string(calls.front()) +
                               std::string(messages::kSecondCallEnd),
                           classes::kTwoCalls});
    }
    forEachEntry(node, [&](std::string_view key, const Yaml_Element* value) {
      if (key.empty() || key.front() != '@') {
        if (!value->isScalar()) pending.push_back(value);  // a method defined here
        return true;
      }
      // Only the call that runs has its arguments evaluated.
      if (key != calls.front() || !value->isHash()) return true;
      const bool builtInIf = key == "@if" && !defines("if");
      forEachEntry(value, [&](std::string_view argument, const Yaml_Element* v) {
        if (builtInIf && (argument == "then" || argument == "else") && v->isHash()) {
          findings_.push_back({argument, Severity::Warning,
                               quoted(argument) + " " + std::string(messages::kBranchIsHash),
                               classes::kBranchHash});
        }
        if (!v->isScalar()) pending.push_back(v);
        return true;
      });
      return true;
    });
  }
}

PlacedFindings lintKesNames(const Yaml_Element* transform, const Yaml_Element* source) {
  std::unordered_set<std::string_view> defined, called;
  // Every kes- key and @kes- call that is no reserved key or directive, in
  // no set order: the others are never reported, and never looked up.
  std::vector<std::string_view> keys;
  forEachNode(transform, [&](const Yaml_Element* node) {
    if (!node->isHash()) return;
    for (std::string_view key : static_cast<const Yaml_Hash*>(node)->getKeys()) {
      const bool isCall = key.starts_with("@kes-");
      if (!isCall && !key.starts_with("kes-")) continue;
      const std::string_view name = isCall ? key.substr(1) : key;
      if (isReservedKey(name) || isDirective(name)) continue;
      (isCall ? called : defined).insert(name);
      keys.push_back(key);
    }
  });
  // Only names that are no reserved key or directive need the source's
  // keys, and most transforms have none: the source is walked only then.
  const bool anyUnknown = !keys.empty();
  std::unordered_set<std::string_view> sourceKeys;
  if (anyUnknown) {
    forEachNode(source, [&](const Yaml_Element* node) {
      if (!node->isHash()) return;
      for (std::string_view key : static_cast<const Yaml_Hash*>(node)->getKeys()) {
        if (key.starts_with("kes-")) sourceKeys.insert(key);
      }
    });
  }
  std::vector<std::string_view> keyNames(kReserved.begin(), kReserved.end());
  keyNames.insert(keyNames.end(), kDirectives.begin(), kDirectives.end());
  const std::vector<std::string_view> callNames(kDirectives.begin(), kDirectives.end());

  PlacedFindings findings;
  for (std::string_view key : keys) {
    const bool isCall = key.front() == '@';
    const std::string_view name = isCall ? key.substr(1) : key;
    if (sourceKeys.count(name)) continue;
    // A method of the transform's own that its code calls.
    if (isCall ? defined.count(name) > 0 : called.count(name) > 0) continue;
    std::string message = quoted(key) + " ";
    message += isCall ? messages::kUnknownKesCall : messages::kUnknownKesKey;
    const std::string_view near = nearestName(name, isCall ? callNames : keyNames);
    if (!near.empty()) {
      message += "; " + std::string(messages::kDidYouMean) +
                 quoted(std::string(isCall ? "@" : "") + std::string(near)) + "?";
    }
    findings.push_back({key, Severity::Warning, std::move(message), classes::kKesName});
  }
  std::sort(findings.begin(), findings.end(),
            [](const Placed& a, const Placed& b) { return a.at.data() < b.at.data(); });
  return findings;
}

}  // namespace kesp::check
