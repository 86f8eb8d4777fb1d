// SPDX-License-Identifier: MIT
// The walk of one transform run: selects transforms and templates for the
// source nodes, expands templates and collects the emitted text into lines.
// Private to the transform engine (and its tests).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runner/output_sink.h"
#include "runner/runner.h"
#include "runner/trace.h"
#include "transform/directive.h"
#include "transform/line_buffer.h"
#include "transform/messages.h"
#include "transform/transform_node.h"
#include "yaml/element.h"

namespace kesp {

/// Deepest nesting of walk steps (applyTransform, walkList, walkHash and
/// expandTemplate calls inside one another) a run may reach; one more raises
/// YamlTransformError(nestingLimitMessage()) instead of overflowing the stack.
inline constexpr std::uint32_t kMaxTransformNesting = 1'000'000;
/// "transform nesting limit of <kMaxTransformNesting> exceeded."
std::string nestingLimitMessage();

class YamlTransformer {
 public:
  /// The initial state of a run; langRunner is created on transformDoc but
  /// has neither output nor directives yet.
  YamlTransformer(const Yaml_Element* transformDoc, OutputSink textSink, OutputSink messageSink);
  YamlTransformer(const YamlTransformer&) = delete;
  YamlTransformer& operator=(const YamlTransformer&) = delete;

  /// Routes the language's print into emitText and enters the seven directives.
  void connectRunner();
  /// Enters "kes-key" ... "kes-error" into langRunner's callbacks, in that order.
  void enterDirectives();

  /// One of the seven directives of this run, as entered into the callbacks.
  using Directive = WalkDirective;

  /// Applies the transform node t to the source node s; YamlTransformError
  /// for a missing "kes-list" or "kes-hash".
  void applyTransform(const Yaml_Element* t, const Yaml_Element* s);
  /// Applies a non-template list transform to the source list s;
  /// YamlTransformError without "kes-item", InternalError for a scalar item.
  void walkList(const Yaml_Element* lt, const Yaml_Element* s);
  /// Applies a non-template hash transform to the source hash s, entries in
  /// document order; YamlTransformError for a key without a transform,
  /// InternalError for a scalar item or a source hash that repeats a key.
  void walkHash(const Yaml_Element* ht, const Yaml_Element* s);
  /// True for a scalar and for a hash with a key beginning with "@".
  static bool isTemplate(const Yaml_Element* node);
  /// Writes a scalar's text, the pieces of a list as one line, or runs a
  /// hash as a program of the template language.
  void expandTemplate(const Yaml_Element* t);
  /// Line mode: one line of indent + text. Float mode: appended to pendingLine.
  void emitText(std::string_view text) {
    if (lineMode) return writeLine(text);
    collect(text);
  }
  /// Enters line mode (true, ending a collected line) or float mode (false).
  void setLineMode(bool flag) {
    if (flag && !lineMode && !pendingLine.empty()) writePendingLine();
    lineMode = flag;
    modeSet = true;
  }
  /// Writes a line still being collected; the end of a run that did not fail.
  void finish();

  OutputSink textSink;
  OutputSink messageSink;
  YamlLangRunner langRunner;
  bool lineMode = true;
  bool modeSet = false;
  LineBuffer pendingLine;
  std::string indent;
  // Keys are views into the source document, which outlives the run.
  std::string_view currentKey;
  // Views the value of the source scalar being processed; the walk step that
  // set it keeps the bytes alive until it restores the previous view.
  std::string_view currentValue;
  const Yaml_Element* anyHash = nullptr;
  const Yaml_Element* anyList = nullptr;

  /// Off: every step takes the plain rule, none of the shortcuts beside it
  /// (no list is compiled as a leaf list, and a template that nests nothing
  /// is expanded in a guard of its own). Set before the first step of the
  /// run; model tests compare the two.
  bool shortcuts = true;

 private:
  // The nesting guard: every step that enters a level of the walk holds
  // one, and its check is the limit's only one. A shortcut that takes no
  // guard asks hasRoom ahead for the steps it stands for, and leaves the
  // work to the plain steps when there is not room for all of them, so the
  // limit falls at the same step with the same message.
  class NestingGuard;
  bool hasRoom(std::uint32_t steps) const { return kMaxTransformNesting - nesting_ >= steps; }

  // The plain steps (walk.cpp); apply and expand choose between a step and
  // its shortcut.
  void apply(const TransformNode& t, const Yaml_Element* s) {
    // A leaf list stands for two steps: its own and its items'.
    if (t.leafOnly && hasRoom(2)) return applyLeafList(t, s);
    applyNode(t, s);
  }
  void applyNode(const TransformNode& t, const Yaml_Element* s);
  void applyToScalar(const TransformNode& t, const Yaml_Element* s);
  void applyList(const TransformNode& t, const Yaml_Element* s);
  void walkListNode(const TransformNode& lt, const Yaml_Element* s);
  void walkHashNode(const TransformNode& ht, const Yaml_Element* s);
  // walkHashNode's loop from entry i on, for the loop of records.
  [[gnu::noinline]] void walkEntriesFrom(const TransformNode& ht, const Yaml_Hash& source,
                                         Yaml_Keys keys, Yaml_Items values, std::size_t i,
                                         const TransformNode* fallback);
  void expand(const TransformNode& t) {
    // A scalar template, or a directive that reads nothing, nests nothing:
    // it needs neither a fresh stack segment nor the guard's count.
    if ((t.kind == TransformNode::Scalar || t.contextFree) && shortcuts && hasRoom(1)) {
      return expandUnguarded(t);
    }
    expandNode(t);
  }
  void expandNode(const TransformNode& t);
  // Out of line, so that the frames of the steps that call expand stay small.
  [[gnu::noinline]] void expandUnguarded(const TransformNode& t);
  [[gnu::always_inline]] inline void expandHere(const TransformNode& t);
  void expandList(const TransformNode& t);
  void expandStep(const TransformStep& step);
  /// What each step that nests nothing does to the walk: the one place that
  /// says it. Code and Nested steps are not leaves and never come here.
  void runLeafStep(const TransformStep& step) {
    switch (step.op) {
      case TransformStep::Text: emitText(step.textView()); return;
      case TransformStep::Key: emitText(currentKey); return;
      case TransformStep::Value: emitText(currentValue); return;
      case TransformStep::Indent: indent.push_back('\t'); return;
      case TransformStep::Float: setLineMode(false); return;
      case TransformStep::Skip: return;
      default: return;
    }
  }
  [[gnu::always_inline]] inline void runCode(const TransformNode& t);
  [[gnu::noinline]] void runProgram(const TransformNode& t);
  // The description of a reserved entry, kept beside it after the first ask.
  const TransformNode* described(const Yaml_Element* entry, const TransformNode*& kept) {
    if (!kept && entry) kept = &nodes_.of(entry);
    return kept;
  }

  // The compiled form of leaf lists (leaf_lists.cpp): applyList of a list
  // whose steps all nest nothing, in one pass without a guard or a frame.
  void applyLeafList(const TransformNode& t, const Yaml_Element* s);
  std::size_t runLeafEntries(const KeyWalk& entries, Yaml_Keys keys, Yaml_Items values,
                             std::size_t i, const TransformNode* fallback);
  // Whether a source hash's entries are a record that runRecord writes
  // from its plan: the walk floats, so that no entry ends a line; its keys
  // are those taken last, so that every position's choice is kept and in
  // place; and there is room for the two steps of each entry's list. Keys
  // whose plan was refused (a position applies no leaf list with a
  // pattern) are not planned again while they stand.
  bool takesRecordPlan(const TransformNode& ht, Yaml_Keys keys) const {
    const bool refused = !ht.parts->planned && ht.parts->planHolds(keys.size());
    return !lineMode && !keys.empty() && ht.keysTaken(keys) && !refused && hasRoom(2);
  }
  // Out of line: the values it holds would weigh on the frame of the loop.
  [[gnu::noinline]] std::size_t runRecord(HashParts& parts, Yaml_Keys keys, Yaml_Items values,
                                          const TransformNode* fallback);
  // runRecord's work (record_lists.cpp), in line in the loop of records.
  [[gnu::always_inline]] inline std::size_t writeRecord(HashParts& parts, Yaml_Keys keys,
                                                        Yaml_Items values,
                                                        const TransformNode* fallback);
  void planRecord(HashParts& parts, Yaml_Keys keys, const TransformNode* fallback);
  // Lists of records walked by one loop (record_lists.cpp): walkListNode's
  // items from the first, while its item transform is one for records;
  // returns the first item it leaves to walkListNode's loop.
  std::size_t walkRecordItems(const TransformNode& item, Yaml_Items items);
  const TransformNode* recordTransform(const TransformNode& item);
  [[gnu::always_inline]] inline void walkRecord(const TransformNode& ht, const Yaml_Hash& source);

  // Inlined into its two callers: a call per list would cost as much as its steps.
  [[gnu::always_inline]] inline void runLeaves(const TransformNode& t, std::string_view value);
  [[gnu::noinline]] void runLeavesQuoted(const TransformNode& t, std::string_view text);
  [[gnu::always_inline]] inline void writeLeaves(const TransformNode& t, std::string_view value);
  // Out of line: lists that indent are few, and their loop would weigh on
  // the frames of those that do not.
  [[gnu::noinline]] void runLeavesByOne(const TransformNode& t, std::string_view value);

  // kesp-check's hooks: each template is shown to it once, the first time
  // the walk reaches it. Empty where tracing is not compiled in.
  static void traceScalar([[maybe_unused]] const TransformNode& r) {
    KESP_TRACE_FIRST(r.traced, scalarTemplate(r.node));
  }
  static void traceCode([[maybe_unused]] const TransformNode& r) {
    KESP_TRACE_FIRST(r.traced, codeTemplate(r.node));
  }
  // The hook a step's item would have met as a node of its own. Once per
  // step is once per node: an item of a loaded document is in one list
  // only, and reached through no other way.
  static void traceStep(const TransformStep& step) {
    if (step.op == TransformStep::Text)
      KESP_TRACE_FIRST(step.traced, scalarTemplate(step.traceNode));
    else if (step.op != TransformStep::Code)
      KESP_TRACE_FIRST(step.traced, codeTemplate(step.traceNode));
  }
  void collect(std::string_view text) {
    if (pendingLine.empty()) pendingLine.append(indent);
    pendingLine.append(text);
  }
  void writeLine(std::string_view text);
  void writePendingLine();

  LineBuffer indented_;  // a line-mode line with its indentation, while it is written
  std::uint32_t nesting_ = 0;
  TransformNodeIndex nodes_{langRunner, this};
};

}  // namespace kesp
