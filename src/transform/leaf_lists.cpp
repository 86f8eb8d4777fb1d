// SPDX-License-Identifier: MIT
// Leaf lists compiled and run in one pass, and records of them written at
// once; see leaf_lists.h for the steps they stand for and why they agree.
#include "transform/leaf_lists.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory_resource>
#include <new>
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

// The bytes that stand for a missing text: readable for LineBuffer::kSlack
// bytes, as those of short Text steps and of a plan's texts.
constexpr char kNoBytes[LineBuffer::kSlack] = {};

// Text k of pattern p, of a list whose steps are `steps`.
std::string_view patternText(const TransformNode::LeafPattern& p,
                             std::span<const TransformStep> steps, std::size_t k) {
  const std::uint16_t at = p.texts[k];
  return at == TransformNode::LeafPattern::kNoText ? std::string_view(kNoBytes, 0)
                                                   : steps[at].textView();
}

// Writes what list t's pattern says, with `key` and `value`, at `out`,
// where room for it and LineBuffer::kSlack bytes more is reserved.
[[gnu::always_inline]] inline void writePattern(char* out, const TransformNode& t,
                                                std::string_view key, std::string_view value) {
  const TransformNode::LeafPattern& p = t.pattern;
  out = LineBuffer::putPadded(out, patternText(p, t.steps, 0));
  // Most lists write one piece between two texts.
  if (p.slots == 1) {
    out = LineBuffer::put(out, p.values ? value : key);
    LineBuffer::putPadded(out, patternText(p, t.steps, 1));
    return;
  }
  for (std::size_t k = 0; k < p.slots; ++k) {
    out = LineBuffer::put(out, (p.values >> k) & 1 ? value : key);
    out = LineBuffer::putPadded(out, patternText(p, t.steps, k + 1));
  }
}

// Room for `count` items in `array`, which has room for `room`: a larger
// array from `resource` when it is too small.
template <class T>
void makeRoom(T*& array, std::size_t& room, std::size_t count,
              std::pmr::memory_resource& resource) {
  if (count <= room) return;
  room = count > 2 * room ? count : 2 * room;
  array = static_cast<T*>(resource.allocate(sizeof(T) * room, alignof(T)));
}

}  // namespace

void compileLeafList(TransformNode& r) {
  // Under this bound the bytes a list writes, for a key and a value
  // shorter than 4 GiB each and at most kMostSlots places, add up to less
  // than 2^35.
  constexpr std::uint64_t kMaxTextBytes = std::uint64_t{1} << 32;
  using Pattern = TransformNode::LeafPattern;
  bool writes = false;
  bool indents = false;
  std::uint64_t textBytes = 0;
  // The pattern as it is made; it is kept while the list has at most
  // kMostSlots slots, no two texts side by side, and its texts are among
  // its first kNoText steps.
  Pattern p{};
  std::fill(std::begin(p.texts), std::end(p.texts), Pattern::kNoText);
  bool patterns = true;
  for (std::size_t i = 0; i < r.steps.size(); ++i) {
    const TransformStep& step = r.steps[i];
    switch (step.op) {
      case TransformStep::Text:
        textBytes += step.size;
        patterns &= p.texts[p.slots] == Pattern::kNoText && i < Pattern::kNoText;
        p.texts[p.slots] = static_cast<std::uint16_t>(i);
        writes = true;
        break;
      case TransformStep::Key:
      case TransformStep::Value:
        writes = true;
        if (p.slots == Pattern::kMostSlots) {
          patterns = false;
          break;
        }
        if (step.op == TransformStep::Value) {
          p.values |= 1 << p.slots;
          ++p.valueSlots;
        } else {
          ++p.keySlots;
        }
        ++p.slots;
        break;
      case TransformStep::Indent: indents = true; break;
      case TransformStep::Float: r.floats = true; break;
      case TransformStep::Skip: break;
      default:  // not a leaf list
        r.floats = false;
        return;
    }
  }
  r.leafOnly = !r.steps.empty();
  p.usable = patterns && writes && !indents && textBytes < kMaxTextBytes;
  if (!p.usable) return;
  p.textBytes = static_cast<std::uint32_t>(textBytes);
  r.pattern = p;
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
  const TransformNode::LeafPattern& p = t.pattern;
  char* out = pendingLine.extend((starts ? indent.size() : 0) + p.textBytes +
                                 key.size() * p.keySlots + value.size() * p.valueSlots);
  if (starts) out = LineBuffer::put(out, indent);
  writePattern(out, t, key, value);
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
// a scalar, as the loop of walkHashNode would apply them, in one frame:
// most hashes walked so are records written as one line (runRecord takes
// those first). Returns the first entry it leaves to that loop.
std::size_t YamlTransformer::runLeafEntries(const KeyWalk& entries, Yaml_Keys keys,
                                            Yaml_Items values, std::size_t i,
                                            const TransformNode* fallback) {
  // What they run nests nothing, so the nesting stays as it is.
  if (!hasRoom(2)) return i;
  for (; i < keys.size(); ++i) {
    const Yaml_Element* value = values[i];
    const bool plain = value->isPlain();
    if (!plain && !value->isScalar()) return i;
    KeyChoice& choice = entries.at(i);
    const TransformNode* t = choice.entry ? described(choice.entry, choice.node) : fallback;
    if (!t || !t->leafOnly) return i;
    currentKey = keys[i];
    KESP_TRACE_KEY(keys[i]);
    if (choice.entry) KESP_TRACE_HOOK(entryMatched(choice.entry));
    KESP_FUZZ_STEP();
    // No frame, as applyLeafList gives none.
    if (plain) runLeaves(*t, value->getText());
    else runLeavesQuoted(*t, value->getText());
  }
  return i;
}

// The record plan of the keys taken last, when every position applies a
// leaf list with a pattern and their texts with the keys written in stay
// within RecordPlan::kMostBytes.
void YamlTransformer::planRecord(HashParts& p, Yaml_Keys keys, const TransformNode* fallback) {
  p.plannedCount = keys.size();
  p.plannedChanges = p.changes;
  p.planned = false;
  // What the plan needs room for, and that it can be made.
  std::size_t texts = 0, bytes = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    KeyChoice& choice = p.choices[i];
    const TransformNode* t = choice.entry ? described(choice.entry, choice.node) : fallback;
    // A key as large as that takes the steps one by one (see writeLeaves).
    if (!t || !t->leafOnly || !t->pattern.usable || keys[i].size() > RecordPlan::kMostBytes) {
      return;
    }
    texts += t->pattern.valueSlots + 1;
    bytes += t->pattern.textBytes + keys[i].size() * t->pattern.keySlots;
    if (bytes > RecordPlan::kMostBytes) return;
  }
  if (!p.plan)
    p.plan = ::new (p.resource->allocate(sizeof(RecordPlan), alignof(RecordPlan))) RecordPlan{};
  RecordPlan& plan = *p.plan;
  makeRoom(plan.entries, plan.entryRoom, keys.size(), *p.resource);
  makeRoom(plan.texts, plan.textRoom, texts, *p.resource);
  // Every text is read kSlack bytes from its start, the last one too.
  makeRoom(plan.bytes, plan.byteRoom, bytes + LineBuffer::kSlack, *p.resource);
  char* out = plan.bytes;
  std::size_t text = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    KeyChoice& choice = p.choices[i];
    const TransformNode& t = *(choice.entry ? choice.node : fallback);
    const TransformNode::LeafPattern& pattern = t.pattern;
    RecordPlan::Entry& entry = plan.entries[i];
    entry.list = &t;
    entry.fixed = pattern.textBytes + keys[i].size() * pattern.keySlots;
    entry.first = static_cast<std::uint32_t>(text);
    entry.values = pattern.valueSlots;
    // The texts between the places of the value, each with the key's
    // places and the texts around them written in.
    const char* begin = out;
    out = LineBuffer::put(out, patternText(pattern, t.steps, 0));
    for (std::size_t k = 0; k < pattern.slots; ++k) {
      if ((pattern.values >> k) & 1) {
        plan.texts[text++] = {begin, std::size_t(out - begin)};
        begin = out;
      } else {
        out = LineBuffer::put(out, keys[i]);
      }
      out = LineBuffer::put(out, patternText(pattern, t.steps, k + 1));
    }
    plan.texts[text++] = {begin, std::size_t(out - begin)};
  }
  std::memset(out, 0, LineBuffer::kSlack);
  p.planned = true;
}

}  // namespace kesp
