// SPDX-License-Identifier: MIT
// Records written from their plans (RecordPlan, leaf_lists.h), and lists
// of records walked by one loop.
//
// The loop is a shortcut of the plain steps each record of a list passes
// through, applyNode for the list's item and walkHashNode for its hash,
// run here without their frames and guards. It holds for a list whose
// item transform is a transform hash with no head, no foot, no
// "kes-any-hash" and no "kes-any-list", and which selects for a source hash
// a transform hash (its "kes-hash", or the "kes-any-hash" in force) with no
// foot and a head that is "kes-float" or none. For each item that is a
// hash, the two steps then do only this:
// - applyNode changes no "kes-any-*" and writes nothing around its hash;
//   it selects the same transform for every item (the "kes-any-hash" in
//   force is restored after each item), and restores the line mode after
//   it, which ends the line the record collected;
// - walkHashNode runs its head, "kes-float", which only sets float mode,
//   takes the source's keys (or fails as it would), writes the record from
//   its plan where that holds, and leaves the other entries to its own
//   loop (walkEntriesFrom), which runs here with the two steps counted in the
//   nesting, so that what they nest meets the limit where it would;
// - the guards change only the nesting count, which nothing here reads:
//   room for the four steps a planned record takes (the two, then the two
//   of each entry's list) is asked ahead, and with less the plain steps run
//   and fail there;
// - the frames they would enter are read only by kesp-check, whose traced
//   build never takes this loop, and what is nested checks its own stack.
// Items that are not hashes take the plain steps; so do all the items from
// the first hash on, if the item transform is not one for records.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "runner/fuzz_budget.h"
#include "runner/trace.h"
#include "transform/leaf_lists.h"
#include "transform/line_buffer.h"
#include "transform/walk.h"
#include "yaml/error.h"
#include "yaml/scalar.h"

namespace kesp {

namespace {

// The nesting of the two steps a record's walk stands for, while it runs.
class TwoSteps {
 public:
  explicit TwoSteps(std::uint32_t& nesting) : nesting_(nesting) { nesting_ += 2; }
  TwoSteps(const TwoSteps&) = delete;
  TwoSteps& operator=(const TwoSteps&) = delete;
  ~TwoSteps() { nesting_ -= 2; }

 private:
  std::uint32_t& nesting_;
};

}  // namespace

// The entries of a record (takesRecordPlan) from its plan, made first if
// the keys are new to it, as the loop of runLeafEntries would apply them in
// float mode: as each entry's runLeaves would, every entry writes its
// list's pattern with its key and value (here the plan's texts, which hold
// the key, around the value), the float mode stays on, and the mode is
// said to be set. A value that resolving changes takes its list's own
// pattern. It takes the entries up to the first whose value is not a
// scalar or is too large, and returns how many it took: none without a
// plan.
std::size_t YamlTransformer::writeRecord(HashParts& p, Yaml_Keys keys, Yaml_Items values,
                                         const TransformNode* fallback) {
  if (!p.planHolds(keys.size())) planRecord(p, keys, fallback);
  if (!p.planned) return 0;
  const RecordPlan::Entry* const entries = p.plan->entries;
  const RecordPlan::Text* const texts = p.plan->texts;
  const std::size_t n = keys.size();
  // Where the entries write is kept here, not in the buffer: after a store
  // through a char*, which may change any member, it would be read again.
  char* begin = pendingLine.begin();
  char* out = pendingLine.end();
  std::size_t room = pendingLine.room();
  std::size_t i = 0;
  for (; i < n; ++i) {
    const Yaml_Element* value = values[i];
    const RecordPlan::Entry& entry = entries[i];
    // Most values are loaded plain scalars, read without a call.
    const Yaml_PackedScalar* packed = Yaml_PackedScalar::from(value);
    std::string_view text;
    if (packed && packed->plain()) [[likely]] {
      text = packed->text();
    } else if (value->isPlain()) {
      text = value->getText();
      if ((text.size() >> 32) != 0) break;
    } else if (!value->isScalar()) {
      break;
    } else if (const std::optional<std::string_view> view = unquotedView(value->getText());
               view && (view->size() >> 32) == 0) {
      // Quoted, and its value is the text inside the quotes.
      text = *view;
    } else {
      pendingLine.setEnd(out);
      currentKey = keys[i];
      KESP_TRACE_KEY(keys[i]);
      if (p.choices[i].entry) KESP_TRACE_HOOK(entryMatched(p.choices[i].entry));
      KESP_FUZZ_STEP();
      runLeavesQuoted(*entry.list, value->getText());
      begin = pendingLine.begin();
      out = pendingLine.end();
      room = pendingLine.room();
      continue;
    }
    KESP_TRACE_KEY(keys[i]);
    if (p.choices[i].entry) KESP_TRACE_HOOK(entryMatched(p.choices[i].entry));
    KESP_FUZZ_STEP();
    for (const TransformStep& step : entry.list->steps) traceStep(step);
    // Only a piece that finds the line empty writes the indentation first.
    const bool starts = out == begin;
    const std::size_t bytes =
        (starts ? indent.size() : 0) + entry.fixed + text.size() * entry.values;
    if (bytes + LineBuffer::kSlack > room) [[unlikely]] {
      pendingLine.setEnd(out);
      pendingLine.reserve(bytes + LineBuffer::kSlack);
      begin = pendingLine.begin();
      out = pendingLine.end();
      room = pendingLine.room();
    }
    room -= bytes;
    if (starts) out = LineBuffer::put(out, indent);
    const RecordPlan::Text* around = texts + entry.first;
    out = LineBuffer::putPadded(out, {around[0].data, around[0].size});
    // Most entries write their value once.
    if (entry.values == 1) {
      out = LineBuffer::put(out, text);
      out = LineBuffer::putPadded(out, {around[1].data, around[1].size});
      continue;
    }
    for (std::size_t k = 1; k <= entry.values; ++k) {
      out = LineBuffer::put(out, text);
      out = LineBuffer::putPadded(out, {around[k].data, around[k].size});
    }
  }
  pendingLine.setEnd(out);
  if (i == 0) return 0;
  currentKey = keys[i - 1];
  modeSet = true;
  return i;
}

std::size_t YamlTransformer::runRecord(HashParts& p, Yaml_Keys keys, Yaml_Items values,
                                       const TransformNode* fallback) {
  return writeRecord(p, keys, values, fallback);
}

// The hash transform that `item` selects for a source hash, when the two
// are as this loop wants them (see above); null otherwise.
const TransformNode* YamlTransformer::recordTransform(const TransformNode& item) {
  if (item.kind != TransformNode::Transform) return nullptr;
  HashParts& p = *item.parts;
  if (p.head || p.foot || p.anyHash || p.anyList) return nullptr;
  const TransformNode* ht = described(p.hash, p.hashNode);
  if (!ht && anyHash) ht = &nodes_.of(anyHash);
  if (!ht || ht->kind != TransformNode::Transform) return nullptr;
  HashParts& q = *ht->parts;
  if (q.foot) return nullptr;
  if (q.head) {
    const TransformNode& head = *described(q.head, q.headNode);
    if (!head.contextFree || head.contextFree->kind != WalkDirective::Float) return nullptr;
  }
  return ht;
}

// applyNode of the list's item on `source`, and walkHashNode of `ht` inside
// it, as they would run them.
void YamlTransformer::walkRecord(const TransformNode& ht, const Yaml_Hash& source) {
  // A fuzzing budget counts the two guards' steps.
  KESP_FUZZ_STEP();
  KESP_FUZZ_STEP();
  const TwoSteps nesting(nesting_);
  const bool saved = lineMode;
  HashParts& p = *ht.parts;
  const std::size_t savedIndent = indent.size();
  const std::string_view savedKey = currentKey;
  // The head's "kes-float", as expand runs it.
  if (p.head) {
    KESP_FUZZ_STEP();
    setLineMode(false);
  }
  const TransformNode* fallback = described(p.item, p.itemNode);
  const Yaml_Keys keys = source.getKeys();
  if (!ht.takeKeys(source, keys)) throwInternal(transform_messages::kRepeatedKey);
  const std::size_t n = keys.size();
  const Yaml_Items values = source.getValues();
  std::size_t i = 0;
  if (values.size() == n && takesRecordPlan(ht, keys)) i = writeRecord(p, keys, values, fallback);
  if (i < n) walkEntriesFrom(ht, source, keys, values, i, fallback);
  currentKey = savedKey;
  if (indent.size() != savedIndent) indent.resize(savedIndent);
  setLineMode(saved);
}

std::size_t YamlTransformer::walkRecordItems(const TransformNode& item, Yaml_Items items) {
  // Found at the first item that is a hash, where applyNode would first
  // ask for it.
  const TransformNode* records = nullptr;
  std::size_t k = 0;
  for (; k < items.size(); ++k) {
    const Yaml_Element* value = items[k];
    if (!value->isHash() || !hasRoom(4)) {
      apply(item, value);
      continue;
    }
    if (!records && !(records = recordTransform(item))) break;
    // Only Yaml_Hash answers isHash.
    walkRecord(*records, *static_cast<const Yaml_Hash*>(value));
  }
  return k;
}

}  // namespace kesp
