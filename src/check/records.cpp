// SPDX-License-Identifier: MIT
// The record check: the key sequences of the records each hash transform
// walks, counted per group of siblings, and the few records that differ
// from the sequence most of them share.
#include "check/records.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <unordered_set>

#include "check/classes.h"
#include "check/code_lint.h"
#include "check/messages.h"
#include "transform/transform_node.h"
#include "yaml/position.h"

namespace kesp::check {

namespace {

// Lists inside lists and method calls are followed only so far: transforms
// are small, and what is missed only makes the check say less.
constexpr int kMaxNesting = 16;
constexpr int kMaxScanned = 1024;
// The keys an order warning names, of a long record.
constexpr std::size_t kKeysNamed = 6;

bool sameKeys(Yaml_Keys a, Yaml_Keys b) {
  if (a.size() != b.size()) return false;
  // Hashes loaded with shared keys hold one array.
  if (a.data() == b.data()) return true;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!TransformNode::sameKey(a[i], b[i])) return false;
  }
  return true;
}

const Yaml_Hash* asHash(const Yaml_Element* node) {
  return node && node->isHash() ? static_cast<const Yaml_Hash*>(node) : nullptr;
}

// A transform that writes no text whatever it is given: a call of kes-skip
// alone, or a list of nothing but such.
bool writesNothing(const Yaml_Element* t, int nesting = 0) {
  if (!t) return true;
  if (const Yaml_Hash* hash = asHash(t)) {
    const Yaml_Keys keys = hash->getKeys();
    return keys.size() == 1 && keys[0] == "@kes-skip";
  }
  if (!t->isList() || nesting > kMaxNesting) return false;
  for (const Yaml_Element* item : t->getItems()) {
    if (!writesNothing(item, nesting + 1)) return false;
  }
  return true;
}

// A template or transform list that calls kes-float in its own items: the
// entries after the one it writes go on in the same line.
bool leavesFloat(const Yaml_Element* t, int nesting = 0) {
  if (const Yaml_Hash* hash = asHash(t)) {
    for (std::string_view key : hash->getKeys()) {
      if (key == "@kes-float") return true;
    }
    return false;
  }
  if (!t || !t->isList() || nesting > kMaxNesting) return false;
  for (const Yaml_Element* item : t->getItems()) {
    if (leavesFloat(item, nesting + 1)) return true;
  }
  return false;
}

std::string_view keyAt(const Yaml_Hash* record, std::string_view key) {
  for (std::string_view k : record->getKeys()) {
    if (k == key) return k;
  }
  return {};
}

std::string countOf(std::uint64_t have, std::uint64_t others) {
  if (have == others) return "the " + std::to_string(others);
  return std::to_string(have) + " of the " + std::to_string(others);
}

}  // namespace

// What one hash transform does with a record's keys.
struct RecordWatch::Facts {
  const Yaml_Hash* ht = nullptr;
  const Yaml_Element* item = nullptr;         // kes-item, or null
  bool floats = false;                        // an entry or kes-item leaves float mode on
  bool itemUsesKey = false;                   // kes-item's code writes the key
  std::unordered_set<std::string> itemNames;  // texts kes-item's code holds
  int scanned = 0;

  // The transform a source key takes, as the walk chooses it.
  const Yaml_Element* transformFor(std::string_view key) const {
    const Yaml_Element* entry = ht->get(key);
    return entry ? entry : item;
  }
  bool writes(std::string_view key) const { return !writesNothing(transformFor(key)); }
  // A key the transform writes in a way of its own: a per-key entry that
  // writes, or a name kes-item's code compares with.
  bool named(std::string_view key) const {
    if (const Yaml_Element* entry = ht->get(key); entry && !isReservedKey(key))
      return !writesNothing(entry);
    return item && itemNames.contains(std::string(key));
  }
  // Whether the text differs when the record has `written` for `meant`.
  bool changes(std::string_view written, std::string_view meant) const {
    const Yaml_Element* a = transformFor(written);
    const Yaml_Element* b = transformFor(meant);
    if (a != b) return !(writesNothing(a) && writesNothing(b));
    return a == item && (itemUsesKey || itemNames.contains(std::string(written)) ||
                         itemNames.contains(std::string(meant)));
  }

  // The names and key writes of kes-item's code, and of the methods it
  // calls; not of the walks nested in it, whose keys are other records'.
  void scan(const Yaml_Element* node, const Yaml_Element* transform,
            std::unordered_set<const Yaml_Element*>& methods, int nesting) {
    if (!node || nesting > kMaxNesting || ++scanned > kMaxScanned) return;
    if (node->isScalar()) {
      itemNames.insert(node->getString());
      return;
    }
    if (node->isList()) {
      for (const Yaml_Element* child : node->getItems())
        scan(child, transform, methods, nesting + 1);
      return;
    }
    const auto* hash = static_cast<const Yaml_Hash*>(node);
    for (std::string_view key : hash->getKeys()) {
      if (key == "kes-hash" || key == "kes-list" || key == "kes-any-hash" || key == "kes-any-list")
        continue;
      if (key == "@kes-key") itemUsesKey = true;
      if (key.starts_with('@') && transform->isHash()) {
        const Yaml_Element* method = transform->get(key.substr(1));
        if (method && methods.insert(method).second) scan(method, transform, methods, nesting + 1);
      }
      scan(hash->get(key), transform, methods, nesting + 1);
    }
  }
};

RecordWatch::RecordWatch(const Yaml_Element* transform) : transform_(transform) {}
RecordWatch::~RecordWatch() = default;

void RecordWatch::walked(const Yaml_Element* ht, const Yaml_Element* s, std::size_t depth,
                         bool floating) {
  // The walks at this depth or deeper have ended: a sibling's, and those
  // nested in it.
  while (!path_.empty() && path_.back().depth >= depth) endWalk();
  const std::uint64_t parent = path_.empty() ? 0 : path_.back().id;
  path_.push_back({depth, ++walks_});
  if (lastGroup_ >= open_ || slots_[lastGroup_].ht != ht || slots_[lastGroup_].depth != depth ||
      slots_[lastGroup_].parent != parent) {
    if (!enterGroup(ht, depth, parent)) return;
  }
  Group& group = slots_[lastGroup_];
  ++group.records;
  const auto* record = static_cast<const Yaml_Hash*>(s);
  const Yaml_Keys keys = record->getKeys();
  // Most records have the keys of the one before them.
  if (group.last >= group.signatures.size() || !sameKeys(group.signatures[group.last].keys, keys)) {
    if (!enterSignature(group, keys)) return;
  }
  Signature& signature = group.signatures[group.last];
  ++signature.count;
  if (signature.kept < kRecordExamples) signature.examples[signature.kept++] = {record, floating};
}

bool RecordWatch::enterGroup(const Yaml_Element* ht, std::size_t depth, std::uint64_t parent) {
  // The groups of the parent walk are the last ones open.
  for (std::size_t i = open_; i-- > 0 && slots_[i].parent == parent;) {
    if (slots_[i].ht == ht && slots_[i].depth == depth) {
      lastGroup_ = i;
      return true;
    }
  }
  if (open_ >= kRecordGroups) {
    lastGroup_ = open_;
    return false;
  }
  if (open_ == slots_.size()) slots_.emplace_back();
  Group& group = slots_[open_];
  group.ht = static_cast<const Yaml_Hash*>(ht);
  group.depth = depth;
  group.parent = parent;
  group.records = 0;
  group.untracked = 0;
  group.last = 0;
  group.signatures.clear();
  lastGroup_ = open_++;
  return true;
}

bool RecordWatch::enterSignature(Group& group, Yaml_Keys keys) {
  std::size_t i = 0;
  while (i < group.signatures.size() && !sameKeys(group.signatures[i].keys, keys)) ++i;
  if (i == group.signatures.size()) {
    if (i == kRecordSignatures) {
      ++group.untracked;
      return false;
    }
    group.signatures.emplace_back().keys = keys;
  }
  group.last = i;
  return true;
}

void RecordWatch::endWalk() {
  const std::uint64_t id = path_.back().id;
  path_.pop_back();
  while (open_ > 0 && slots_[open_ - 1].parent == id) endGroup(slots_[--open_]);
}

void RecordWatch::endGroup(const Group& group) {
  // Records that all have one key sequence differ in nothing.
  if (group.signatures.size() < 2) return;
  std::size_t& budget = budgets_.try_emplace(group.ht, kRecordFindingsPerNode).first->second;
  if (budget > 0) report(group, factsOf(group.ht), budget);
}

PlacedFindings RecordWatch::findings() {
  while (!path_.empty()) endWalk();
  // The groups of the top level, which no walk holds.
  while (open_ > 0) endGroup(slots_[--open_]);
  return std::move(found_);
}

const RecordWatch::Facts& RecordWatch::factsOf(const Yaml_Hash* ht) {
  std::unique_ptr<Facts>& f = facts_[ht];
  if (f) return *f;
  f = std::make_unique<Facts>();
  f->ht = ht;
  f->item = ht->get("kes-item");
  for (std::string_view key : ht->getKeys()) {
    if (key == "kes-head" || key == "kes-foot") continue;
    if (leavesFloat(ht->get(key))) f->floats = true;
  }
  std::unordered_set<const Yaml_Element*> methods;
  if (f->item) f->scan(f->item, transform_, methods, 0);
  return *f;
}

// The rule: a group speaks only when one key sequence is had by more than
// half of its records; a key is expected when no more than a quarter of
// the records (or one) lack it. A record is then reported for an expected
// key it lacks that the transform writes in a way of its own, or that
// would have written a piece of its one line, unless it has a key of its
// own in its place; for a key no other record
// has that is near an expected key it lacks, when the text differs with
// the name; and for its keys in another order when they go into one line.
void RecordWatch::report(const Group& group, const Facts& f, std::size_t& budget) {
  PlacedFindings& out = found_;
  const std::uint64_t n = group.records;
  const Signature* major = &group.signatures.front();
  for (const Signature& s : group.signatures) {
    if (s.count > major->count) major = &s;
  }
  if (major->count < 2 || 2 * major->count <= n) return;
  const std::uint64_t few = std::max<std::uint64_t>(1, n / 4);

  std::unordered_map<std::string_view, std::uint64_t> have;
  for (const Signature& s : group.signatures) {
    for (std::string_view k : s.keys) have[k] += s.count;
  }
  const std::unordered_set<std::string_view> majorKeys(major->keys.begin(), major->keys.end());
  // Where the first record walked with `key` has it.
  auto firstWith = [&](std::string_view key) {
    std::string_view first;
    for (const Signature& s : group.signatures) {
      const std::string_view at = keyAt(s.examples[0].record, key);
      if (at.data() && (!first.data() || at.data() < first.data())) first = at;
    }
    return first;
  };
  std::vector<std::string_view> written;
  for (std::string_view k : major->keys) {
    if (f.writes(k)) written.push_back(k);
  }

  for (const Signature& s : group.signatures) {
    if (&s == major) continue;
    const std::unordered_set<std::string_view> own(s.keys.begin(), s.keys.end());
    std::vector<std::string_view> missing;
    for (std::string_view k : major->keys) {
      if (!own.contains(k) && have[k] >= 2 && n - have[k] <= few) missing.push_back(k);
    }
    // Keys of this sequence alone: any other record with one is no slip.
    std::vector<std::size_t> alone;
    if (s.count <= few) {
      for (std::size_t i = 0; i < s.keys.size(); ++i) {
        if (have[s.keys[i]] == s.count) alone.push_back(i);
      }
    }
    // Each key mistaken for an expected one, and that key: the record has
    // it under another name, which is reported where the text shows it.
    std::vector<std::pair<std::size_t, std::string_view>> renamed;
    std::vector<std::string_view> lacking = missing;
    for (std::size_t i : alone) {
      const std::string_view near = nearestName(s.keys[i], lacking);
      if (near.empty()) continue;
      renamed.emplace_back(i, near);
      lacking.erase(std::find(lacking.begin(), lacking.end(), near));
    }
    // A record with a key of its own that is no misspelling is a record of
    // another kind (a submenu's children in place of an item's action):
    // what it lacks is no slip.
    for (std::size_t i = 0; i < s.keys.size() && !lacking.empty(); ++i) {
      const bool explained =
          std::any_of(renamed.begin(), renamed.end(), [i](const auto& r) { return r.first == i; });
      if (!majorKeys.contains(s.keys[i]) && !explained) lacking.clear();
    }
    std::vector<std::string_view> order;
    if (s.count <= few) {
      std::unordered_set<std::string_view> present;
      for (std::size_t i = 0; i < s.keys.size(); ++i) {
        std::string_view k = s.keys[i];
        for (const auto& [j, meant] : renamed) {
          if (j == i) k = meant;
        }
        if (majorKeys.contains(k) && f.writes(k)) {
          order.push_back(k);
          present.insert(k);
        }
      }
      std::vector<std::string_view> expected;
      for (std::string_view k : written) {
        if (present.contains(k)) expected.push_back(k);
      }
      if (order == expected) order.clear();
    }

    for (const Example& e : s.held()) {
      const Yaml_Keys keys = e.record->getKeys();
      for (const auto& [i, meant] : renamed) {
        if (!f.changes(s.keys[i], meant)) continue;
        if (budget == 0) return;
        --budget;
        out.push_back({keys[i], Severity::Warning,
                       quoted(keys[i]) + " " + std::string(messages::kRecordKeyAlone) + "; " +
                           std::string(messages::kDidYouMean) + quoted(meant) + "?",
                       classes::kRecordKeys});
      }
      for (std::string_view k : lacking) {
        // In one line every piece holds a place; in lines of their own only
        // a key the transform writes in a way of its own is missed.
        const bool oneLine = e.floating || f.floats;
        if (!f.named(k) && !(oneLine && f.writes(k))) continue;
        if (budget == 0) return;
        --budget;
        out.push_back({Yaml_anchorOf(e.record), Severity::Warning,
                       std::string(messages::kRecordLacks) + quoted(k) + ", which " +
                           countOf(have[k], n - 1) + std::string(messages::kRecordsHave),
                       classes::kRecordKeys});
        out.push_back(
            {firstWith(k), Severity::Note, std::string(messages::kRecordFirstWith) + quoted(k)});
      }
      if (!order.empty() && (e.floating || f.floats)) {
        if (budget == 0) return;
        --budget;
        std::string names;
        for (std::size_t i = 0; i < written.size() && i < kKeysNamed; ++i) {
          if (i > 0) names += ", ";
          names += quoted(written[i]);
        }
        if (written.size() > kKeysNamed) names += ", ...";
        out.push_back(
            {Yaml_anchorOf(e.record), Severity::Warning,
             std::string(messages::kRecordOrder) + names + std::string(messages::kRecordOrderEnd),
             classes::kRecordKeys});
        out.push_back({Yaml_anchorOf(major->examples[0].record), Severity::Note,
                       std::string(messages::kRecordOrderNote)});
      }
    }
  }
}

}  // namespace kesp::check
