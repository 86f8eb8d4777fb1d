// SPDX-License-Identifier: MIT
// The walk: transform selection, template expansion and line collection.
#include "transform/transformer.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "runner/fuzz_budget.h"
#include "runner/stack_segments.h"
#include "runner/trace.h"
#include "transform/walk.h"
#include "yaml/scalar.h"

namespace kesp {

namespace {

[[noreturn]] void fail(std::string_view message) {
  throw YamlTransformError(std::string(message));
}

// The value a hash's table holds under key, for a hash made from a table.
[[gnu::noinline]] const Yaml_Element* valueOf(const Yaml_Hash& hash, std::string_view key) {
  const Yaml_Element* const* found = hash.getMap().find(key);
  return found ? *found : nullptr;
}

// A walk step run on the next stack segment. Out of line, so that the
// frames of the steps, which are on every level of the walk, do not carry
// what handing the work over takes.
template <class Step>
[[gnu::noinline]] void onNextSegment(const Step& step) {
  runOnNextSegment([&] { step(); });
}

}  // namespace

std::string nestingLimitMessage() {
  return "transform nesting limit of " + std::to_string(kMaxTransformNesting) + " exceeded.";
}

// Counts the walk steps that are running inside one another. The walk
// recurses along the source's and the transform's nesting; each of the four
// steps that can begin a turn of that recursion moves on to the next stack
// segment when the current one is deep, and this bounds how deep it goes.
class YamlTransformer::NestingGuard {
 public:
  explicit NestingGuard(YamlTransformer& owner) : owner_(owner) {
    if (owner_.nesting_ >= kMaxTransformNesting) throw YamlTransformError(nestingLimitMessage());
#if defined(KESP_FUZZ_BUDGET)
    takeFuzzStep();
#endif
    ++owner_.nesting_;
  }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
  ~NestingGuard() { --owner_.nesting_; }

 private:
  YamlTransformer& owner_;
};

YamlTransformer::YamlTransformer(const Yaml_Element* transformDoc, OutputSink textSink,
                                 OutputSink messageSink)
    : textSink(std::move(textSink)),
      messageSink(std::move(messageSink)),
      langRunner(nullptr, transformDoc) {}

void YamlTransformer::connectRunner() {
  langRunner.setOutput([this](std::string_view text) { emitText(text); });
  enterDirectives();
}

void YamlTransformer::applyTransform(const Yaml_Element* t, const Yaml_Element* s) {
  apply(nodes_.of(t), s);
}

void YamlTransformer::applyNode(const TransformNode& r, const Yaml_Element* s) {
  if (segmentIsDeep()) return onNextSegment([this, &r, s] { applyNode(r, s); });
  NestingGuard guard(*this);
  KESP_TRACE_SCOPE(trace::FrameKind::Transform, r.node, s);
  if (r.kind == TransformNode::Scalar) return expand(r);
  if (r.kind == TransformNode::List) return applyList(r, s);

  // A transform hash or a code hash.
  HashParts& p = *r.parts;
  const Yaml_Element* savedAnyHash = anyHash;
  const Yaml_Element* savedAnyList = anyList;
  if (p.anyHash) anyHash = p.anyHash;
  if (p.anyList) anyList = p.anyList;
  if (p.head) expand(*described(p.head, p.headNode));
  const bool sourceIsList = s->isList();
  if (sourceIsList || s->isHash()) {
    bool saved = lineMode;  // read after the head on purpose
    if (r.kind == TransformNode::Code) {
      expand(r);
    } else {
      const TransformNode* sub =
          sourceIsList ? described(p.list, p.listNode) : described(p.hash, p.hashNode);
      if (!sub) {
        const Yaml_Element* fallback = sourceIsList ? anyList : anyHash;
        if (!fallback) fail(sourceIsList ? transform_messages::kNoList : transform_messages::kNoHash);
        sub = &nodes_.of(fallback);
      }
      if (sub->isTemplate()) expand(*sub);
      else if (sourceIsList) walkListNode(*sub, s);
      else walkHashNode(*sub, s);
    }
    setLineMode(saved);
  } else {
    applyToScalar(r, s);
  }
  if (p.foot) expand(*described(p.foot, p.footNode));
  anyHash = savedAnyHash;
  anyList = savedAnyList;
}

// Kept out of applyNode so that its frame, which is on every level of the
// walk, does not carry the saved value.
void YamlTransformer::applyToScalar(const TransformNode& r, const Yaml_Element* s) {
  ScalarValue value;
  value.assign(s->getText(), s->isPlain());
  const std::string_view saved = std::exchange(currentValue, value.view());
  if (const TransformNode* own = described(r.parts->scalar, r.parts->scalarNode)) apply(*own, s);
  else expand(r);
  currentValue = saved;
}

// A transform list: every item is for the same source node. Float mode is
// entered only when the list starts with a template. A scalar source's value
// is resolved once, for all the templates of the list.
void YamlTransformer::applyList(const TransformNode& t, const Yaml_Element* s) {
  bool saved = lineMode;
  bool first = true;
  modeSet = false;
  const bool scalarSource = s->isScalar();
  ScalarValue value;
  bool resolved = false;
  for (const TransformStep& step : t.steps) {
    if (step.isTemplate()) {
#if defined(KESP_TRACING)
      // Met when the item is first reached, before its own checks.
      if (step.op == TransformStep::Text) traceStep(step);
#endif
      if (first) {
        setLineMode(false);
        modeSet = false;
      }
      if (scalarSource) {
        if (!resolved) {
          value.assign(s->getText(), s->isPlain());
          resolved = true;
        }
        const std::string_view before = std::exchange(currentValue, value.view());
        runLeaf(step);
        currentValue = before;
      } else {
        runLeaf(step);
      }
    } else {
      apply(nodes_.of(step.node), s);
    }
    first = false;
  }
  if (!modeSet) setLineMode(saved);
}

// applyList for a list of leaf templates, as applyList would run them: the
// first is a template, so the list floats; no step reads currentValue but
// through "kes-value", nor writes a line, so the value is set for them all.
void YamlTransformer::applyLeafList(const TransformNode& t, const Yaml_Element* s) {
#if defined(KESP_FUZZ_BUDGET)
  takeFuzzStep();
#endif
  // No frame: its steps read nothing but the walk's state and cannot fail,
  // so no failure or message can arise inside it.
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

void YamlTransformer::runLeaves(const TransformNode& t, std::string_view value) {
  const bool saved = lineMode;
  lineMode = false;
  if (t.reserves) writeLeaves(t, value);
  else runLeavesByOne(t, value);
  // "kes-float" leaves float mode on, and says the mode was set.
  if (t.floats) {
    modeSet = true;
    return;
  }
  setLineMode(saved);
}

// The steps of a leaf list that changes no indentation, written into bytes
// reserved at once. Only the first piece can find the line empty, so the
// indentation collect would write before it is written first.
void YamlTransformer::writeLeaves(const TransformNode& t, std::string_view value) {
  const std::string_view key = currentKey;
  // Larger pieces than that take the steps one by one, so the sum below
  // stays far from wrapping.
  if (((key.size() | value.size()) >> 32) != 0) return runLeavesByOne(t, value);
  const bool starts = pendingLine.empty();
  const TransformNode::LeafBytes& w = t.writes;
  char* out = pendingLine.extend((starts ? indent.size() : 0) + w.texts + key.size() * w.keys +
                                 value.size() * w.values);
  if (starts) out = LineBuffer::put(out, indent);
  for (const TransformStep& step : t.steps) {
#if defined(KESP_TRACING)
    traceStep(step);
#endif
    switch (step.op) {
      case TransformStep::Text: out = LineBuffer::putPadded(out, step.textView()); break;
      case TransformStep::Key: out = LineBuffer::put(out, key); break;
      case TransformStep::Value: out = LineBuffer::put(out, value); break;
      default: break;
    }
  }
}

// The steps of a leaf list one after the other, as they are written down.
void YamlTransformer::runLeavesByOne(const TransformNode& t, std::string_view value) {
  for (const TransformStep& step : t.steps) {
#if defined(KESP_TRACING)
    traceStep(step);
#endif
    switch (step.op) {
      case TransformStep::Text: collect(step.textView()); break;
      case TransformStep::Key: collect(currentKey); break;
      case TransformStep::Value: collect(value); break;
      case TransformStep::Indent: indent.push_back('\t'); break;
      default: break;
    }
  }
}

// A template step of a transform list. Those that never nest further run
// here; the check is the one expandTemplate's guard would make.
void YamlTransformer::runLeaf(const TransformStep& step) {
  if (nesting_ >= kMaxTransformNesting) throw YamlTransformError(nestingLimitMessage());
#if defined(KESP_TRACING)
  // No frame: these directives read nothing and cannot fail.
  if (step.op != TransformStep::Text && step.op != TransformStep::Code) traceStep(step);
#endif
  switch (step.op) {
    case TransformStep::Text: emitText(step.textView()); return;
    case TransformStep::Key: emitText(currentKey); return;
    case TransformStep::Value: emitText(currentValue); return;
    case TransformStep::Indent: indent.push_back('\t'); return;
    case TransformStep::Float: setLineMode(false); return;
    case TransformStep::Skip: return;
    default: expand(nodes_.of(step.node)); return;
  }
}

void YamlTransformer::walkList(const Yaml_Element* lt, const Yaml_Element* s) {
  walkListNode(nodes_.of(lt), s);
}

void YamlTransformer::walkListNode(const TransformNode& lt, const Yaml_Element* s) {
  if (segmentIsDeep()) return onNextSegment([this, &lt, s] { walkListNode(lt, s); });
  NestingGuard guard(*this);
  KESP_TRACE_SCOPE(trace::FrameKind::Walk, lt.node, s);
  if (lt.kind == TransformNode::List) {
    for (const Yaml_Element* item : lt.node->getItems()) walkList(item, s);
    return;
  }
  if (lt.kind == TransformNode::Scalar) throwInternal(transform_messages::kScalarListItem);
  HashParts& p = *lt.parts;
  // Indentation only grows inside the walk, so its old length restores it.
  std::size_t savedIndent = indent.size();
  if (p.head) expand(*described(p.head, p.headNode));
  const TransformNode* item = described(p.item, p.itemNode);
  if (!item) fail(transform_messages::kNoListItem);
  for (const Yaml_Element* value : s->getItems()) apply(*item, value);
  if (p.foot) expand(*described(p.foot, p.footNode));
  indent.resize(savedIndent);
}

void YamlTransformer::walkHash(const Yaml_Element* ht, const Yaml_Element* s) {
  walkHashNode(nodes_.of(ht), s);
}

void YamlTransformer::walkHashNode(const TransformNode& ht, const Yaml_Element* s) {
  if (segmentIsDeep()) return onNextSegment([this, &ht, s] { walkHashNode(ht, s); });
  NestingGuard guard(*this);
  KESP_TRACE_SCOPE(trace::FrameKind::Walk, ht.node, s);
  if (ht.kind == TransformNode::List) {
    for (const Yaml_Element* item : ht.node->getItems()) walkHash(item, s);
    return;
  }
  if (ht.kind == TransformNode::Scalar) throwInternal(transform_messages::kScalarHashItem);
  HashParts& p = *ht.parts;
  std::size_t savedIndent = indent.size();
  std::string_view savedKey = currentKey;
  if (p.head) expand(*described(p.head, p.headNode));
  const TransformNode* fallback = described(p.item, p.itemNode);
  // Only Yaml_Hash answers isHash, and the caller has checked that.
  const auto* source = static_cast<const Yaml_Hash*>(s);
  if (!ht.takeKeys(*source)) throwInternal(transform_messages::kRepeatedKey);
  const Yaml_Keys keys = source->getKeys();
  const std::size_t n = keys.size();
  const KeyWalk entries(ht, keys);
  KESP_TRACE_HOOK(hashWalked(ht.node, s));
  KESP_TRACE_HOOK(recordWalked(ht.node, s, nesting_, !lineMode));
  // Its keys are distinct, so each value in document order is the one its
  // table holds under that key.
  const Yaml_Items values = source->getValues();
  const bool inOrder = values.size() == n;
  for (std::size_t i = 0; i < n; ++i) {
    if (inOrder && (i = runLeafEntries(entries, keys, values, i, fallback)) == n) break;
    const std::string_view key = keys[i];
    currentKey = key;
    KESP_TRACE_KEY(key);
    const Yaml_Element* value = inOrder ? values[i] : valueOf(*source, key);
    KeyChoice& choice = entries.at(i);
    if (choice.entry) {
      KESP_TRACE_HOOK(entryMatched(choice.entry));
      const TransformNode& own = *described(choice.entry, choice.node);
      apply(own, value);
    } else if (fallback) {
      apply(*fallback, value);
    } else {
      fail(transform_messages::kNoHashItem);
    }
  }
  if (p.foot) expand(*described(p.foot, p.footNode));
  currentKey = savedKey;
  indent.resize(savedIndent);
}

// The entries from i on whose transform is a leaf list and whose value is
// plain, as the loop of walkHashNode would apply them, in one frame: most
// hashes walked so are records written as one line. Returns the first entry
// it leaves to that loop.
std::size_t YamlTransformer::runLeafEntries(const KeyWalk& entries, Yaml_Keys keys,
                                            Yaml_Items values, std::size_t i,
                                            const TransformNode* fallback) {
  // What they run nests nothing, so the nesting stays as it is.
  if (nesting_ + 1 >= kMaxTransformNesting) return i;
  for (; i < keys.size(); ++i) {
    const Yaml_Element* value = values[i];
    if (!value->isPlain()) return i;
    KeyChoice& choice = entries.at(i);
    const TransformNode* t = choice.entry ? described(choice.entry, choice.node) : fallback;
    if (!t || !t->leafOnly) return i;
    currentKey = keys[i];
    KESP_TRACE_KEY(keys[i]);
    if (choice.entry) KESP_TRACE_HOOK(entryMatched(choice.entry));
#if defined(KESP_FUZZ_BUDGET)
    takeFuzzStep();
#endif
    // No frame, as applyLeafList gives none.
    runLeaves(*t, value->getText());
  }
  return i;
}

bool YamlTransformer::isTemplate(const Yaml_Element* node) {
  if (node->isScalar()) return true;
  if (!node->isHash()) return false;
  bool noCall = node->getMap().forEach([](std::string_view key, const Yaml_Element*) {
    return key.empty() || key.front() != '@';
  });
  return !noCall;
}

void YamlTransformer::expandTemplate(const Yaml_Element* t) { expand(nodes_.of(t)); }

void YamlTransformer::expandNode(const TransformNode& t) {
  if (segmentIsDeep()) return onNextSegment([this, &t] { expandNode(t); });
  NestingGuard guard(*this);
  KESP_TRACE_SCOPE(trace::FrameKind::Template, t.node);
  switch (t.kind) {
    case TransformNode::Scalar:
#if defined(KESP_TRACING)
      traceScalar(t);
#endif
      emitText(t.literal);
      return;
    case TransformNode::List: expandList(t); return;
    default: runCode(t); return;
  }
}

// expandNode for a scalar template or a directive that reads nothing, in
// the frames expandNode and runCode would give it.
void YamlTransformer::expandLeaf(const TransformNode& t) {
#if defined(KESP_FUZZ_BUDGET)
  takeFuzzStep();
#endif
  KESP_TRACE_SCOPE(trace::FrameKind::Template, t.node);
  if (t.kind == TransformNode::Scalar) {
#if defined(KESP_TRACING)
    traceScalar(t);
#endif
    emitText(t.literal);
    return;
  }
#if defined(KESP_TRACING)
  const trace::Scope program(trace::FrameKind::Template, t.node);
  traceCode(t);
#endif
  (*t.contextFree)(langRunner);
}

// A template list: its pieces form one line.
void YamlTransformer::expandList(const TransformNode& t) {
  bool saved = lineMode;
  setLineMode(false);
  modeSet = false;
  for (const TransformStep& step : t.steps) expandStep(step);
  if (!modeSet) setLineMode(saved);
}

// expandTemplate of one item of a template list. An item that only writes
// or changes the line runs here with the checks expandTemplate would make.
void YamlTransformer::expandStep(const TransformStep& step) {
  if (step.op == TransformStep::Code || step.op == TransformStep::Nested) {
    expand(nodes_.of(step.node));
    return;
  }
  if (nesting_ >= kMaxTransformNesting) throw YamlTransformError(nestingLimitMessage());
#if defined(KESP_FUZZ_BUDGET)
  takeFuzzStep();
#endif
  KESP_TRACE_SCOPE(trace::FrameKind::Template, step.traceNode);
#if defined(KESP_TRACING)
  // A directive's program would add a frame of its own.
  std::optional<trace::Scope> program;
  if (step.op != TransformStep::Text) program.emplace(trace::FrameKind::Template, step.traceNode);
  traceStep(step);
#endif
  switch (step.op) {
    case TransformStep::Text: emitText(step.textView()); return;
    case TransformStep::Key: emitText(currentKey); return;
    case TransformStep::Value: emitText(currentValue); return;
    case TransformStep::Indent: indent.push_back('\t'); return;
    case TransformStep::Float: setLineMode(false); return;
    default: return;
  }
}

void YamlTransformer::runCode(const TransformNode& r) {
  KESP_TRACE_SCOPE(trace::FrameKind::Template, r.node);
#if defined(KESP_TRACING)
  traceCode(r);
#endif
  // Such a directive reads neither its context nor the program's variable,
  // so the contexts that would only be handed to it are not made.
  if (r.contextFree) {
    (*r.contextFree)(langRunner);
    return;
  }
  // The program sees the value through a scalar of its own. No directive or
  // built-in a program can call changes currentValue, and the frame that set
  // it outlives the program, so the scalar can view it without a copy.
  Yaml_Scalar valueNode(currentValue);
  YamlLangMethodRunner program(&langRunner, r.node);
  program.variables.assign("kes-value", &valueNode);
  // The tables of the run and the documents do not change during the walk,
  // so what a template's call resolves to is found once. The call then runs
  // as the program would run it: in a context of its own whose parent is
  // the program's, with nothing bound.
  if (const BuiltInCallback* callback = r.directive) {
    YamlLangBuiltInDelegateRunner call(&program, std::ref(*callback));
    call.run();
    return;
  }
  program.run();
}

#if defined(KESP_TRACING)
void YamlTransformer::traceScalar(const TransformNode& r) {
  if (r.traced) return;
  r.traced = true;
  KESP_TRACE_HOOK(scalarTemplate(r.node));
}

void YamlTransformer::traceCode(const TransformNode& r) {
  if (r.traced) return;
  r.traced = true;
  KESP_TRACE_HOOK(codeTemplate(r.node));
}

// The hook a step's item would have met when the walk first described it.
// Once per step is once per node: an item of a loaded document is in one
// list only, and reached through no other way.
void YamlTransformer::traceStep(const TransformStep& step) {
  if (step.traced) return;
  step.traced = true;
  if (step.op == TransformStep::Text) KESP_TRACE_HOOK(scalarTemplate(step.traceNode));
  else if (step.op != TransformStep::Code) KESP_TRACE_HOOK(codeTemplate(step.traceNode));
}
#endif

// emitText in line mode.
void YamlTransformer::writeLine(std::string_view text) {
  if (indent.empty()) {
    textSink(text);
    return;
  }
  // The buffer is taken while the sink runs, as writePendingLine does.
  LineBuffer line;
  line.swap(indented_);
  line.clear();
  line.append(indent);
  line.append(text);
  textSink(line.view());
  line.swap(indented_);
}

void YamlTransformer::finish() {
  if (!pendingLine.empty()) writePendingLine();
}

void YamlTransformer::writePendingLine() {
  // pendingLine is empty while the sink runs, and gets its buffer back
  // afterwards, so collecting the next line allocates nothing.
  LineBuffer line;
  line.swap(pendingLine);
  textSink(line.view());
  if (pendingLine.empty()) {
    line.clear();
    pendingLine.swap(line);
  }
}

void runTransform(const Yaml_Element* transformDoc, const Yaml_Element* sourceDoc,
                  OutputSink textSink, OutputSink messageSink) {
  YamlTransformer transformer(transformDoc, std::move(textSink), std::move(messageSink));
  transformer.connectRunner();
  transformer.applyTransform(transformDoc, sourceDoc);
  transformer.finish();
}

}  // namespace kesp
