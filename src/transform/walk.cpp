// SPDX-License-Identifier: MIT
// The walk: transform selection, template expansion and line collection.
#include "transform/transformer.h"

#include <algorithm>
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

[[noreturn]] void fail(std::string_view message) { throw YamlTransformError(std::string(message)); }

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
    if (!owner_.hasRoom(1)) throw YamlTransformError(nestingLimitMessage());
    KESP_FUZZ_STEP();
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
        if (!fallback)
          fail(sourceIsList ? transform_messages::kNoList : transform_messages::kNoHash);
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
      // Met when the item is first reached, before its own checks.
      if (step.op == TransformStep::Text) traceStep(step);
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
        expandStep(step);
        currentValue = before;
      } else {
        expandStep(step);
      }
    } else {
      apply(nodes_.of(step.node), s);
    }
    first = false;
  }
  if (!modeSet) setLineMode(saved);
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
  const Yaml_Items items = s->getItems();
  std::size_t k = 0;
#if !defined(KESP_TRACING)
  // A list of records is walked by a loop of its own (record_lists.cpp),
  // which leaves to this one the items from the first it does not take.
  if (shortcuts) k = walkRecordItems(*item, items);
#endif
  for (; k < items.size(); ++k) apply(*item, items[k]);
  if (p.foot) expand(*described(p.foot, p.footNode));
  if (indent.size() != savedIndent) indent.resize(savedIndent);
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
  const Yaml_Keys keys = source->getKeys();
  if (!ht.takeKeys(*source, keys)) throwInternal(transform_messages::kRepeatedKey);
  const std::size_t n = keys.size();
  const KeyWalk entries(ht, keys);
  KESP_TRACE_HOOK(hashWalked(ht.node, s));
  KESP_TRACE_HOOK(recordWalked(ht.node, s, nesting_, !lineMode));
  // Its keys are distinct, so each value in document order is the one its
  // table holds under that key.
  const Yaml_Items values = source->getValues();
  const bool inOrder = values.size() == n;
  std::size_t i = 0;
  if (inOrder && takesRecordPlan(ht, keys)) i = runRecord(p, keys, values, fallback);
  for (; i < n; ++i) {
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
  if (indent.size() != savedIndent) indent.resize(savedIndent);
}

// The loop of walkHashNode from entry i on, for the loop of records: the
// entries of `source`, whose keys it took. The same loop, kept apart: with
// walkHashNode's own loop made a call of this one, or this one in line in
// it, records through code templates ran 7 to 10 % slower in paired runs.
void YamlTransformer::walkEntriesFrom(const TransformNode& ht, const Yaml_Hash& source,
                                      Yaml_Keys keys, Yaml_Items values, std::size_t i,
                                      const TransformNode* fallback) {
  const std::size_t n = keys.size();
  const KeyWalk entries(ht, keys);
  // Its keys are distinct, so each value in document order is the one its
  // table holds under that key.
  const bool inOrder = values.size() == n;
  for (; i < n; ++i) {
    if (inOrder && (i = runLeafEntries(entries, keys, values, i, fallback)) == n) break;
    const std::string_view key = keys[i];
    currentKey = key;
    KESP_TRACE_KEY(key);
    const Yaml_Element* value = inOrder ? values[i] : valueOf(source, key);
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
}

bool YamlTransformer::isTemplate(const Yaml_Element* node) {
  if (node->isScalar()) return true;
  if (!node->isHash()) return false;
  bool noCall = node->getMap().forEach(
      [](std::string_view key, const Yaml_Element*) { return key.empty() || key.front() != '@'; });
  return !noCall;
}

void YamlTransformer::expandTemplate(const Yaml_Element* t) { expand(nodes_.of(t)); }

void YamlTransformer::expandNode(const TransformNode& t) {
  if (segmentIsDeep()) return onNextSegment([this, &t] { expandNode(t); });
  NestingGuard guard(*this);
  expandHere(t);
}

// expandNode for a template that nests nothing (see expand): the same
// step, without the guard's count, which nothing inside it reads.
void YamlTransformer::expandUnguarded(const TransformNode& t) {
  KESP_FUZZ_STEP();
  expandHere(t);
}

// The work of expandNode, inside its guard.
void YamlTransformer::expandHere(const TransformNode& t) {
  KESP_TRACE_SCOPE(trace::FrameKind::Template, t.node);
  switch (t.kind) {
    case TransformNode::Scalar:
      traceScalar(t);
      emitText(t.literal);
      return;
    case TransformNode::List: expandList(t); return;
    default: runCode(t); return;
  }
}

// A template list: its pieces form one line.
void YamlTransformer::expandList(const TransformNode& t) {
  bool saved = lineMode;
  setLineMode(false);
  modeSet = false;
  for (const TransformStep& step : t.steps) expandStep(step);
  if (!modeSet) setLineMode(saved);
}

// expandTemplate of one item of a template list or of a transform list.
// A step that nests nothing is run here, in the guard and the frame that
// expandNode would give its item.
void YamlTransformer::expandStep(const TransformStep& step) {
  if (!step.isLeaf()) return expand(nodes_.of(step.node));
  NestingGuard guard(*this);
  KESP_TRACE_SCOPE(trace::FrameKind::Template, step.traceNode);
  traceStep(step);
  runLeafStep(step);
}

void YamlTransformer::runCode(const TransformNode& r) {
  KESP_TRACE_SCOPE(trace::FrameKind::Template, r.node);
  traceCode(r);
  // Such a directive reads neither its context nor the program's variable,
  // so the contexts that would only be handed to it are not made.
  if (r.contextFree) {
    (*r.contextFree)(langRunner);
    return;
  }
  runProgram(r);
}

// Out of line: the contexts of a program would weigh on the frames of the
// steps that expand templates, most of which make none.
void YamlTransformer::runProgram(const TransformNode& r) {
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
