// SPDX-License-Identifier: MIT
// Leaf lists compiled and run in one pass, and records of them written at
// once; see leaf_lists.h for the steps they stand for and why they agree.
#include "transform/leaf_lists.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "runner/fuzz_budget.h"
#include "runner/trace.h"
#include "transform/line_buffer.h"
#include "transform/walk.h"
#include "yaml/scalar.h"

namespace kesp {

namespace {

// A Text step of no bytes, for a pattern's place without a text: its text
// can be read for LineBuffer::kSlack bytes, as those of short Text steps.
constexpr char kNoBytes[LineBuffer::kSlack] = {};
const TransformStep kNoText = [] {
  TransformStep step{};
  step.op = TransformStep::Text;
  step.text = kNoBytes;
  return step;
}();

// Writes what pattern p says, with `key` and `value`, at `out`, where room
// for it and LineBuffer::kSlack bytes more is reserved; returns its end.
[[gnu::always_inline]] inline char* writePattern(char* out, const TransformNode::LeafPattern& p,
                                                 std::string_view key, std::string_view value) {
  out = LineBuffer::putPadded(out, p.texts[0]->textView());
  // Most lists write one piece between two texts.
  if (p.slots == 1) {
    out = LineBuffer::put(out, p.values ? value : key);
    return LineBuffer::putPadded(out, p.texts[1]->textView());
  }
  for (std::size_t k = 0; k < p.slots; ++k) {
    out = LineBuffer::put(out, (p.values >> k) & 1 ? value : key);
    out = LineBuffer::putPadded(out, p.texts[k + 1]->textView());
  }
  return out;
}

}  // namespace

void compileLeafList(TransformNode& r) {
  // Bounds under which the bytes a list writes, for a key and a value
  // shorter than 4 GiB each, add up to less than 2^58.
  constexpr std::uint64_t kMaxTextBytes = std::uint64_t{1} << 32;
  constexpr std::uint32_t kMaxWrites = 1 << 24;
  bool writes = false;
  bool indents = false;
  // The pattern as it is made; it is kept while the list has at most
  // kMostSlots slots and no two texts side by side.
  TransformNode::LeafPattern& p = r.pattern;
  bool patterns = true;
  for (const TransformStep& step : r.steps) {
    switch (step.op) {
      case TransformStep::Text:
        r.writes.texts += step.size;
        patterns &= !p.texts[p.slots];
        p.texts[p.slots] = &step;
        writes = true;
        break;
      case TransformStep::Key:
      case TransformStep::Value:
        if (step.op == TransformStep::Key) ++r.writes.keys;
        else ++r.writes.values;
        writes = true;
        if (p.slots == TransformNode::LeafPattern::kMostSlots) {
          patterns = false;
          break;
        }
        if (step.op == TransformStep::Value) p.values |= 1 << p.slots;
        ++p.slots;
        break;
      case TransformStep::Indent: indents = true; break;
      case TransformStep::Float: r.floats = true; break;
      case TransformStep::Skip: break;
      default:  // not a leaf list
        r.writes = {};
        r.floats = false;
        r.pattern = {};
        return;
    }
  }
  r.leafOnly = !r.steps.empty();
  const bool fits = r.writes.texts < kMaxTextBytes && r.writes.keys < kMaxWrites &&
                    r.writes.values < kMaxWrites && sizeof(std::size_t) >= sizeof(std::uint64_t);
  p.usable = patterns && writes && !indents && fits;
  if (!p.usable) return;
  for (std::size_t k = 0; k <= p.slots; ++k) {
    if (!p.texts[k]) p.texts[k] = &kNoText;
  }
}

// applyNode of a leaf list, where there is room for its two steps (see
// apply). Its steps read currentValue only through "kes-value", so the
// value applyList would set is handed to them instead.
void YamlTransformer::applyLeafList(const TransformNode& t, const Yaml_Element* s) {
  KESP_FUZZ_STEP();
  if (s->isPlain()) return runLeaves(t, s->getText());
  if (s->isScalar()) return runLeavesQuoted(t, s->getText());
  runLeaves(t, currentValue);
}

// Out of line, so that the value it resolves is not in the frame of the
// lists of plain values.
void YamlTransformer::runLeavesQuoted(const TransformNode& t, std::string_view text) {
  const ScalarValue value(text);
  runLeaves(t, value.view());
}

// applyList's frame around the steps: float mode from the first one on,
// and the mode restored after the last unless a "kes-float" set it.
void YamlTransformer::runLeaves(const TransformNode& t, std::string_view value) {
  const bool saved = lineMode;
  lineMode = false;
  if (t.pattern.usable) writeLeaves(t, value);
  else runLeavesByOne(t, value);
  // "kes-float" leaves float mode on, and says the mode was set.
  if (t.floats) {
    modeSet = true;
    return;
  }
  setLineMode(saved);
}

// The steps of a leaf list that changes no indentation, written into bytes
// reserved at once, as its pattern says. It spells the steps again, as
// runLeafStep cannot: the texts are copied padded into the reserved room,
// and the two steps that write nothing need no work here ("kes-float"'s
// mode is set after the list, by runLeaves). Only the first
// piece can find the line empty, so the indentation collect would write
// before it is written first.
void YamlTransformer::writeLeaves(const TransformNode& t, std::string_view value) {
  const std::string_view key = currentKey;
  // Larger pieces than that take the steps one by one, so the sum below
  // stays far from wrapping.
  if (((key.size() | value.size()) >> 32) != 0) return runLeavesByOne(t, value);
  for (const TransformStep& step : t.steps) traceStep(step);
  const bool starts = pendingLine.empty();
  const TransformNode::LeafBytes& w = t.writes;
  char* out = pendingLine.extend((starts ? indent.size() : 0) + w.texts + key.size() * w.keys +
                                 value.size() * w.values);
  if (starts) out = LineBuffer::put(out, indent);
  writePattern(out, t.pattern, key, value);
}

// The steps of a leaf list one after the other, as the plain steps run
// them: in float mode, with the value where "kes-value" reads it.
void YamlTransformer::runLeavesByOne(const TransformNode& t, std::string_view value) {
  const std::string_view saved = std::exchange(currentValue, value);
  for (const TransformStep& step : t.steps) {
    traceStep(step);
    runLeafStep(step);
  }
  currentValue = saved;
}

// The entries from i on whose transform is a leaf list and whose value is
// plain, as the loop of walkHashNode would apply them, in one frame: most
// hashes walked so are records written as one line. Returns the first entry
// it leaves to that loop.
std::size_t YamlTransformer::runLeafEntries(const KeyWalk& entries, Yaml_Keys keys,
                                            Yaml_Items values, std::size_t i,
                                            const TransformNode* fallback, HashParts& parts) {
  // What they run nests nothing, so the nesting stays as it is.
  if (!hasRoom(2)) return i;
  // A record's entries at once, when the walk floats (so that no entry
  // ends a line) and its keys are those taken last (so that every
  // position's choice is kept and in place).
  if (i == 0 && !lineMode && !keys.empty() && keys.data() == parts.takenKeys &&
      keys.size() == parts.takenCount && parts.changes == parts.takenChanges) {
    if (parts.plannedKeys != keys.data() || parts.plannedCount != keys.size() ||
        parts.plannedChanges != parts.changes) {
      planRecord(parts, keys, fallback);
    }
    if (parts.planned) i = runRecord(parts, keys, values);
  }
  for (; i < keys.size(); ++i) {
    const Yaml_Element* value = values[i];
    if (!value->isPlain()) return i;
    KeyChoice& choice = entries.at(i);
    const TransformNode* t = choice.entry ? described(choice.entry, choice.node) : fallback;
    if (!t || !t->leafOnly) return i;
    currentKey = keys[i];
    KESP_TRACE_KEY(keys[i]);
    if (choice.entry) KESP_TRACE_HOOK(entryMatched(choice.entry));
    KESP_FUZZ_STEP();
    // No frame, as applyLeafList gives none.
    runLeaves(*t, value->getText());
  }
  return i;
}

// The record plan of the keys taken last: the leaf list each position
// applies, when every one has a pattern.
void YamlTransformer::planRecord(HashParts& p, Yaml_Keys keys, const TransformNode* fallback) {
  if (!p.plan) {
    p.plan = static_cast<const TransformNode**>(
        p.resource->allocate(sizeof(const TransformNode*) * TransformNode::kKeptPositions,
                             alignof(const TransformNode*)));
    p.plannedBytes = static_cast<std::size_t*>(p.resource->allocate(
        sizeof(std::size_t) * TransformNode::kKeptPositions, alignof(std::size_t)));
  }
  p.plannedKeys = keys.data();
  p.plannedCount = keys.size();
  p.plannedChanges = p.changes;
  p.planned = false;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    KeyChoice& choice = p.choices[i];
    const TransformNode* t = choice.entry ? described(choice.entry, choice.node) : fallback;
    // A key as large as that takes the steps one by one (see writeLeaves).
    if (!t || !t->leafOnly || !t->pattern.usable || (keys[i].size() >> 32) != 0) return;
    p.plan[i] = t;
    p.plannedBytes[i] = t->writes.texts + keys[i].size() * t->writes.keys;
  }
  p.planned = true;
}

// The loop of runLeafEntries over a planned record, in float mode, with
// the bytes of its entries reserved at once: as each entry's runLeaves
// would, every list writes its pattern with its key and value, the float
// mode stays on, and the mode is said to be set. It takes the entries up
// to the first whose value is not plain or small enough, and returns how
// many it took.
std::size_t YamlTransformer::runRecord(const HashParts& p, Yaml_Keys keys, Yaml_Items values) {
  const std::size_t n = keys.size();
  // The values' texts; left unset past those taken, as they are never read.
  struct Text {
    const char* data;
    std::size_t size;
  } texts[TransformNode::kKeptPositions];
  std::size_t taken = 0;
  std::size_t bytes = 0;
  for (; taken < n; ++taken) {
    const Yaml_Element* value = values[taken];
    if (!value->isPlain()) break;
    const std::string_view text = value->getText();
    if ((text.size() >> 32) != 0) break;
    texts[taken] = {text.data(), text.size()};
    bytes += p.plannedBytes[taken] + text.size() * p.plan[taken]->writes.values;
  }
  if (taken == 0) return 0;
  const bool starts = pendingLine.empty();
  char* out = pendingLine.extend((starts ? indent.size() : 0) + bytes);
  if (starts) out = LineBuffer::put(out, indent);
  for (std::size_t i = 0; i < taken; ++i) {
    KESP_TRACE_KEY(keys[i]);
    if (p.choices[i].entry) KESP_TRACE_HOOK(entryMatched(p.choices[i].entry));
    KESP_FUZZ_STEP();
    for (const TransformStep& step : p.plan[i]->steps) traceStep(step);
    out = writePattern(out, p.plan[i]->pattern, keys[i], {texts[i].data, texts[i].size});
  }
  currentKey = keys[taken - 1];
  modeSet = true;
  return taken;
}

}  // namespace kesp
