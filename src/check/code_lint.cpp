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
#include "runner/builtins.h"
#include "transform/messages.h"
#include "yaml/scalar.h"

namespace kesp::check {

namespace {

// The runner's and the engine's own tables, so the checks follow them.
constexpr const auto& kDirectives = kDirectiveNames;
constexpr const auto& kReserved = kReservedKeys;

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

// The entries a hash's table keeps, in document order, each at the key it
// is kept under: the last of a repeated key, where the table's own view is
// the first's, and the value beside it.
template <class Visit>
void forEachKeptEntry(const Yaml_Element* node, Visit visit) {
  const auto* hash = static_cast<const Yaml_Hash*>(node);
  const Yaml_Keys keys = hash->getKeys();
  const Yaml_Items values = hash->getValues();
  if (values.size() != keys.size()) {
    hash->getMap().forEach(visit);
    return;
  }
  const bool complete = keys.size() < 2 || hash->keysComplete();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (complete || hash->get(keys[i]) == values[i]) visit(keys[i], values[i]);
  }
}

// The arguments each built-in reads, and it reads no other.
using BuiltInArguments = BuiltInSignature;
constexpr const auto& kBuiltInArguments = kBuiltInSignatures;

constexpr bool lengthsDiffer() {
  for (std::size_t i = 0; i < kBuiltInArguments.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (kBuiltInArguments[i].name.size() == kBuiltInArguments[j].name.size()) return false;
    }
  }
  return true;
}
static_assert(lengthsDiffer(), "argumentsOf tells the built-ins apart by their length");

// Equal texts, byte by byte: the names compared here are a few bytes
// long, and asked about for nearly every call, where a call of memcmp
// costs more than the comparison.
bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// The built-in called `name`, or null; the length picks the one name to
// compare.
const BuiltInArguments* argumentsOf(std::string_view name) {
  for (const BuiltInArguments& b : kBuiltInArguments) {
    if (b.name.size() == name.size()) return sameName(b.name, name) ? &b : nullptr;
  }
  return nullptr;
}

bool takes(const BuiltInArguments& builtIn, std::string_view argument) {
  for (std::string_view own : builtIn.arguments) {
    if (!own.empty() && sameName(own, argument)) return true;
  }
  return false;
}

// Names that a built-in or directive reads from its callers' arguments
// when its own call does not pass them: a branch of if that calls one sees
// if's arguments so.
bool readByCallees(std::string_view argument) {
  for (const BuiltInArguments& b : kBuiltInArguments) {
    if (takes(b, argument)) return true;
  }
  return false;  // kes-warning and kes-error read "msg", which print takes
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
  for (const BuiltInSignature& b : kBuiltInSignatures) {
    if (b.name == name) return true;
  }
  return withDirectives && isDirective(name);
}

std::vector<std::string_view> callableNames(const Yaml_Element* document, bool transform) {
  std::vector<std::string_view> names;
  for (const BuiltInSignature& b : kBuiltInSignatures) names.push_back(b.name);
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
  // The bytes both begin with cost no edit, and no swap reaches into them
  // (it would need the next bytes alike too): generated names share long
  // beginnings.
  std::size_t same = 0;
  while (same < a.size() && same < b.size() && a[same] == b[same]) ++same;
  a.remove_prefix(same);
  b.remove_prefix(same);
  std::size_t rows[3][kShort];
  std::vector<std::size_t> heap;
  std::size_t* row[3] = {rows[0], rows[1], rows[2]};
  if (b.size() + 1 > kShort) {
    heap.resize(3 * (b.size() + 1));
    for (std::size_t r = 0; r < 3; ++r) row[r] = heap.data() + r * (b.size() + 1);
  }
  // row[0] is row i, row[1] row i - 1, row[2] row i - 2. Each row is
  // written only in its band and one cell either side of it, which is all
  // the next two rows read: a long name costs its length times the band.
  for (std::size_t j = 0; j <= std::min(b.size(), bound + 1); ++j) row[0][j] = std::min(j, over);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t* const older = row[2];
    row[2] = row[1];
    row[1] = row[0];
    row[0] = older;
    std::size_t* const d = row[0];
    const std::size_t* const up = row[1];
    const std::size_t* const up2 = row[2];
    d[0] = std::min(i, over);
    const std::size_t first = i > bound ? i - bound : 1;
    const std::size_t last = std::min(b.size(), i + bound);
    if (first > 1) d[first - 1] = over;
    if (last < b.size()) d[last + 1] = over;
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
// The longest candidates indexed: the index holds a variant for each pair
// of a candidate's bytes, 137 of them at this length, each of 16 bytes, and
// more than the candidate's whole line costs kesp beyond it. Longer ones
// are compared one by one, which their common beginnings make cheap.
constexpr std::size_t kLongestIndexed = 16;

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

NearestNames::NearestNames(const std::vector<std::string_view>& candidates)
    : groups_(kLongestCandidate + 1) {
  // A later copy of a text never wins over its first, so one of each will do.
  std::unordered_set<std::string_view> seen;
  for (std::string_view candidate : candidates) {
    if (candidate.size() > kLongestCandidate || !seen.insert(candidate).second) continue;
    groups_[candidate.size()].members.push_back(static_cast<std::uint32_t>(candidates_.size()));
    candidates_.push_back(candidate);
  }
}

void NearestNames::index(Group& group) const {
  for (const std::uint32_t member : group.members) {
    forEachVariant(candidates_[member], true, [&](std::uint64_t h, int deleted) {
      (deleted < 2 ? group.nearVariants : group.farVariants).emplace_back(h, member);
    });
  }
  std::sort(group.nearVariants.begin(), group.nearVariants.end());
  std::sort(group.farVariants.begin(), group.farVariants.end());
  group.indexed = true;
}

void NearestNames::search(Group& group, std::string_view name, std::size_t allowed,
                          std::uint32_t& best, std::size_t& bestDistance) const {
  if (group.members.empty()) return;
  const auto consider = [&](std::uint32_t member) {
    const std::size_t d = editDistanceWithin(name, candidates_[member], allowed);
    if (d == 0 || d > allowed) return;
    if (d < bestDistance || (d == bestDistance && member < best)) {
      best = member;
      bestDistance = d;
    }
  };
  // Comparing a name with a member costs about its length; indexing it,
  // about the cube of its length over two (a variant for each pair of
  // bytes, each hashed whole).
  const std::size_t length = candidates_[group.members.front()].size();
  if (!group.indexed && length <= kLongestIndexed && group.scans >= 4 + length * length / 8) {
    index(group);
  }
  if (!group.indexed) {
    ++group.scans;
    for (const std::uint32_t member : group.members) {
      // Members come in the candidates' order: none after a first at one
      // edit, the least a slip can be, can win.
      if (bestDistance == 1 && member > best) break;
      consider(member);
    }
    return;
  }
  std::vector<std::uint32_t> near;
  const auto take = [&](const Variants& variants, std::uint64_t h) {
    auto it =
        std::lower_bound(variants.begin(), variants.end(), std::make_pair(h, std::uint32_t{0}));
    for (; it != variants.end() && it->first == h; ++it) near.push_back(it->second);
  };
  forEachVariant(name, allowed == 2, [&](std::uint64_t h, int) {
    take(group.nearVariants, h);
    if (allowed == 2) take(group.farVariants, h);
  });
  std::sort(near.begin(), near.end());
  near.erase(std::unique(near.begin(), near.end()), near.end());
  for (const std::uint32_t member : near) consider(member);
}

std::string_view NearestNames::nearest(std::string_view name) const {
  if (name.size() > kLongestName) return {};
  // As nearestName: two edits for a name of six bytes or more, one for a
  // shorter one, and a candidate further away in length is further away.
  const std::size_t allowed = name.size() >= 6 ? 2 : 1;
  constexpr std::uint32_t kNone = UINT32_MAX;
  std::uint32_t best = kNone;
  std::size_t bestDistance = allowed + 1;
  const std::size_t shortest = name.size() > allowed ? name.size() - allowed : 0;
  const std::size_t longest = std::min(name.size() + allowed, kLongestCandidate);
  for (std::size_t length = shortest; length <= longest; ++length) {
    search(groups_[length], name, allowed, best, bestDistance);
  }
  return best == kNone ? std::string_view{} : candidates_[best];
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
  if (scalar->isPlain() && value.starts_with('\t')) {
    // Only spaces end at a dash or colon, so a call after a tab is text.
    const std::size_t start = value.find_first_not_of(" \t");
    const std::string_view call = value.substr(start == value.npos ? value.size() : start);
    if (call.size() < 3 || call.front() != '@' || call.back() != ':') return;
    const std::string_view called = call.substr(1, call.size() - 2);
    if (!isName(called) || !(callable(called) || called.starts_with("kes-"))) return;
    // The dash or the colon stands before the spaces the reader skipped.
    const char* before = scalar->getText().data() - 1;
    while (*before == ' ') --before;
    findings_.push_back(
        {scalar->getText(), Severity::Warning,
         quoted(call) + " " +
             std::string(*before == '-' ? messages::kTabAfterDash : messages::kTabAfterColon),
         classes::kIndentation});
    return;
  }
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
      const std::string_view name = key.substr(1);
      // Whether the document hides the built-in is asked only where a
      // warning would be given: the document's table is wide in a program
      // of many methods, and nearly every call is of a built-in.
      const BuiltInArguments* builtIn = argumentsOf(name);
      // At the occurrence kept: of an argument written twice, the last.
      forEachKeptEntry(value, [&](std::string_view argument, const Yaml_Element* v) {
        if (builtIn && name == "if" && argument == "then" && v->isHash() && !defines(name)) {
          findings_.push_back({argument, Severity::Warning,
                               quoted(argument) + " " + std::string(messages::kBranchIsHash),
                               classes::kBranchHash});
        }
        // Most arguments are the built-in's own: only the others cost a call.
        if (builtIn && !takes(*builtIn, argument)) lintArgument(name, argument, v);
        if (!v->isScalar()) pending.push_back(v);
        return true;
      });
      return true;
    });
  }
}

void CodeLinter::learnNames() {
  if (namesLearnt_) return;
  namesLearnt_ = true;
  if (document_->isHash()) {
    for (std::string_view key : static_cast<const Yaml_Hash*>(document_)->getKeys()) {
      definedNames_.insert(key);
    }
  }
  forEachNode(document_, [this](const Yaml_Element* node) {
    if (node->isScalar()) {
      ScalarValue held;
      const std::string_view value = held.assign(node->getText(), node->isPlain());
      if (!value.empty() && value.front() == '@') readNames_.emplace(value.substr(1));
      return;
    }
    if (!node->isHash()) return;
    const Yaml_Keys keys = static_cast<const Yaml_Hash*>(node)->getKeys();
    // The other keys of a hash with a call define methods; a hash without
    // one (a hash transform) only holds templates.
    const bool call = std::any_of(keys.begin(), keys.end(), [](std::string_view key) {
      return !key.empty() && key.front() == '@';
    });
    for (std::string_view key : keys) {
      if (!key.empty() && key.front() == '@') readNames_.emplace(key.substr(1));
      else if (call) definedNames_.insert(key);
    }
  });
}

void CodeLinter::lintArgument(std::string_view name, std::string_view argument,
                              const Yaml_Element* value) {
  const BuiltInArguments* builtIn = argumentsOf(name);
  if (!builtIn) return;
  learnNames();
  // A method of that name anywhere may be the one called.
  if (definedNames_.contains(name)) return;
  // The branch of if runs in if's context, so code there, or called from
  // there, may read the argument as a variable.
  if (name == "if" && (readByCallees(argument) || readNames_.contains(std::string(argument)))) {
    return;
  }
  std::vector<std::string_view> own;
  for (std::string_view a : builtIn->arguments) {
    if (!a.empty()) own.push_back(a);
  }
  std::string message = quoted(argument) + std::string(messages::kNotAnArgument) + quoted(name) +
                        std::string(messages::kWhichTakes);
  for (std::size_t i = 0; i < own.size(); ++i) {
    if (i > 0) message += i + 1 == own.size() ? " and " : ", ";
    message += quoted(own[i]);
  }
  // An argument that is a hash is a call, made when the arguments are bound.
  message += value->isHash() ? messages::kArgumentRunAnyway : messages::kArgumentIgnored;
  const std::string_view near = nearestName(argument, own);
  if (!near.empty()) message += "; " + std::string(messages::kDidYouMean) + quoted(near) + "?";
  findings_.push_back({argument, Severity::Warning, std::move(message), classes::kUnknownArgument});
}

namespace {

// "twice", or "N times".
std::string times(std::size_t count) {
  return count == 2 ? std::string("twice") : std::to_string(count) + " times";
}

// A hash of each key beside where it stands among a hash's keys.
using KeyPlaces = std::vector<std::pair<std::size_t, std::uint32_t>>;

// The warning at the second of `count` occurrences of a key, and the note
// at the first (both views into the text).
void reportRepeat(std::string_view first, std::string_view second, std::size_t count, bool methods,
                  PlacedFindings& findings) {
  std::string message;
  if (methods && !first.starts_with('@')) {
    message = std::string(messages::kMethodDefined) + quoted(first) +
              std::string(messages::kMethodDefinedAs) + times(count) +
              std::string(count == 2 ? messages::kMethodKeptLast : messages::kMethodKeptLastOfMany);
  } else {
    message = quoted(first) + std::string(messages::kKeyWritten) + times(count) +
              std::string(messages::kKeyKeptLast);
  }
  findings.push_back({second, Severity::Warning, std::move(message), classes::kRepeatedKey});
  findings.push_back({first, Severity::Note,
                      std::string(messages::kFirstOccurrence) + quoted(first) +
                          std::string(messages::kFirstOccurrenceEnd)});
}

// The warnings and notes for the keys a hash holds more than once.
void reportRepeats(Yaml_Keys keys, bool methods, KeyPlaces& places, PlacedFindings& findings) {
  // Most hashes are small and repeat nothing, which a few comparisons show.
  constexpr std::size_t kPairwise = 16;
  if (keys.size() <= kPairwise) {
    bool repeat = false;
    for (std::size_t i = 1; i < keys.size() && !repeat; ++i) {
      for (std::size_t j = 0; j < i && !repeat; ++j) repeat = keys[i] == keys[j];
    }
    if (!repeat) return;
  }
  // Sorted by the keys' hashes, integers to compare where the texts would
  // cost a memcmp each; only keys of one hash are compared as texts, in
  // their order, so that the first of each key comes first.
  places.clear();
  const std::hash<std::string_view> hashOf;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    places.emplace_back(hashOf(keys[i]), static_cast<std::uint32_t>(i));
  }
  std::sort(places.begin(), places.end());
  for (auto group = places.begin(); group != places.end();) {
    auto end = group + 1;
    while (end != places.end() && end->first == group->first) ++end;
    if (end - group > 1) {
      std::sort(group, end, [keys](const auto& a, const auto& b) {
        return std::pair(keys[a.second], a.second) < std::pair(keys[b.second], b.second);
      });
      for (auto run = group; run != end;) {
        auto runEnd = run + 1;
        while (runEnd != end && keys[runEnd->second] == keys[run->second]) ++runEnd;
        const auto count = static_cast<std::size_t>(runEnd - run);
        // The empty key is that of '- ' items at their key's indentation,
        // which the layout check explains.
        if (count > 1 && !keys[run->second].empty()) {
          reportRepeat(keys[run->second], keys[(run + 1)->second], count, methods, findings);
        }
        run = runEnd;
      }
    }
    group = end;
  }
}

}  // namespace

PlacedFindings lintRepeatedKeys(const Yaml_Element* document, bool program) {
  PlacedFindings findings;
  KeyPlaces places;
  // Every hash, also one that a repeat drops: what it holds was written to
  // be run as much as the rest.
  forEachWrittenHash(document, [&](const Yaml_Hash* hash) {
    const Yaml_Keys keys = hash->getKeys();
    if (keys.size() > 1) reportRepeats(keys, program && hash == document, places, findings);
  });
  return findings;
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
