// SPDX-License-Identifier: MIT
// The walk: transform selection, template expansion and line collection.
#include "transform/transformer.h"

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
  if (segmentIsDeep()) return runOnNextSegment([&] { applyTransform(t, s); });
  NestingGuard guard(*this);
  KESP_TRACE_SCOPE(trace::FrameKind::Transform, t, s);
  if (t->isScalar()) {
    expandTemplate(t);
    return;
  }
  if (t->isList()) {
    applyList(t, s);
    return;
  }

  // A hash: a transform hash or a code hash.
  const Yaml_Element* savedAnyHash = anyHash;
  const Yaml_Element* savedAnyList = anyList;
  const TransformNode& r = nodes_.of(t);
  if (r.anyHash) anyHash = r.anyHash;
  if (r.anyList) anyList = r.anyList;
  if (r.head) expandTemplate(r.head);
  if (s->isList() || s->isHash()) {
    bool sourceIsList = s->isList();
    bool saved = lineMode;  // read after the head on purpose
    if (r.isTemplate) {
      expandTemplate(t);
    } else {
      const Yaml_Element* sub = sourceIsList ? r.list : r.hash;
      if (!sub) sub = sourceIsList ? anyList : anyHash;
      if (!sub) fail(sourceIsList ? transform_messages::kNoList : transform_messages::kNoHash);
      // The node's cached entry answers isTemplate without walking its
      // table again for every source node it is applied to.
      if (sub->isScalar() || (sub->isHash() && nodes_.of(sub).isTemplate)) expandTemplate(sub);
      else if (sourceIsList) walkList(sub, s);
      else walkHash(sub, s);
    }
    setLineMode(saved);
  } else {
    applyToScalar(t, s);
  }
  if (r.foot) expandTemplate(r.foot);
  anyHash = savedAnyHash;
  anyList = savedAnyList;
}

// Kept out of applyTransform so that its frame, which is on every level of
// the walk, does not carry the saved value.
void YamlTransformer::applyToScalar(const Yaml_Element* t, const Yaml_Element* s) {
  ScalarValue value;
  value.assign(s->getText(), s->isPlain());
  const std::string_view saved = std::exchange(currentValue, value.view());
  if (const Yaml_Element* own = nodes_.of(t).scalar) applyTransform(own, s);
  else expandTemplate(t);
  currentValue = saved;
}

// expandTemplate of a scalar or code template whose entry is at hand. The
// two kinds that never nest further are expanded here; the check is the one
// expandTemplate's guard would make.
void YamlTransformer::expandLeaf(const Yaml_Element* t, const TransformNode& info) {
  if (nesting_ >= kMaxTransformNesting) throw YamlTransformError(nestingLimitMessage());
  if (info.isScalar) {
    emitText(info.literal);
  } else if (info.contextFree) {
#if defined(KESP_TRACING)
    // No frame: these directives read nothing and cannot fail.
    traceCode(info);
#endif
    (*info.contextFree)(langRunner);
  } else {
    expandTemplate(t);
  }
}

// A transform list: every item is for the same source node. Float mode is
// entered only when the list starts with a template. A scalar source's value
// is resolved once, for all the templates of the list.
void YamlTransformer::applyList(const Yaml_Element* t, const Yaml_Element* s) {
  bool saved = lineMode;
  bool first = true;
  modeSet = false;
  const bool scalarSource = s->isScalar();
  ScalarValue value;
  bool resolved = false;
  for (const Yaml_Element* item : t->getItems()) {
    const TransformNode* info = item->isList() ? nullptr : &nodes_.of(item);
    if (info && (info->isScalar || info->isTemplate)) {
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
        expandLeaf(item, *info);
        currentValue = before;
      } else {
        expandLeaf(item, *info);
      }
    } else {
      applyTransform(item, s);
    }
    first = false;
  }
  if (!modeSet) setLineMode(saved);
}

void YamlTransformer::walkList(const Yaml_Element* lt, const Yaml_Element* s) {
  if (segmentIsDeep()) return runOnNextSegment([&] { walkList(lt, s); });
  NestingGuard guard(*this);
  KESP_TRACE_SCOPE(trace::FrameKind::Walk, lt, s);
  if (lt->isList()) {
    for (const Yaml_Element* item : lt->getItems()) walkList(item, s);
    return;
  }
  if (!lt->isHash()) throwInternal(transform_messages::kScalarListItem);
  // Indentation only grows inside the walk, so its old length restores it.
  std::size_t savedIndent = indent.size();
  const TransformNode& r = nodes_.of(lt);
  if (r.head) expandTemplate(r.head);
  const Yaml_Element* item = r.item;
  if (!item) fail(transform_messages::kNoListItem);
  for (const Yaml_Element* value : s->getItems()) applyTransform(item, value);
  if (r.foot) expandTemplate(r.foot);
  indent.resize(savedIndent);
}

void YamlTransformer::walkHash(const Yaml_Element* ht, const Yaml_Element* s) {
  if (segmentIsDeep()) return runOnNextSegment([&] { walkHash(ht, s); });
  NestingGuard guard(*this);
  KESP_TRACE_SCOPE(trace::FrameKind::Walk, ht, s);
  if (ht->isList()) {
    for (const Yaml_Element* item : ht->getItems()) walkHash(item, s);
    return;
  }
  if (!ht->isHash()) throwInternal(transform_messages::kScalarHashItem);
  std::size_t savedIndent = indent.size();
  std::string_view savedKey = currentKey;
  const TransformNode& r = nodes_.of(ht);
  if (r.head) expandTemplate(r.head);
  const Yaml_Element* fallback = r.item;
  // Only Yaml_Hash answers isHash, and the caller has checked that.
  const auto* source = static_cast<const Yaml_Hash*>(s);
  if (!source->keysComplete()) throwInternal(transform_messages::kRepeatedKey);
  KESP_TRACE_HOOK(hashWalked(ht, s));
  // Its keys are distinct, so each value in document order is the one its
  // table holds under that key.
  const Yaml_Keys keys = source->getKeys();
  const Yaml_Items values = source->getValues();
  const bool inOrder = values.size() == keys.size();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::string_view key = keys[i];
    currentKey = key;
    KESP_TRACE_KEY(key);
    const Yaml_Element* value;
    if (inOrder) {
      value = values[i];
    } else {
      const Yaml_Element* const* found = source->getMap().find(key);
      value = found ? *found : nullptr;
    }
    const Yaml_Element* own = r.entryFor(i, key);
    if (own) {
      KESP_TRACE_HOOK(entryMatched(own));
      applyTransform(own, value);
    }
    else if (fallback) applyTransform(fallback, value);
    else fail(transform_messages::kNoHashItem);
  }
  if (r.foot) expandTemplate(r.foot);
  currentKey = savedKey;
  indent.resize(savedIndent);
}

bool YamlTransformer::isTemplate(const Yaml_Element* node) {
  if (node->isScalar()) return true;
  if (!node->isHash()) return false;
  bool noCall = node->getMap().forEach([](std::string_view key, const Yaml_Element*) {
    return key.empty() || key.front() != '@';
  });
  return !noCall;
}

void YamlTransformer::expandTemplate(const Yaml_Element* t) {
  if (segmentIsDeep()) return runOnNextSegment([&] { expandTemplate(t); });
  NestingGuard guard(*this);
  KESP_TRACE_SCOPE(trace::FrameKind::Template, t);
  if (t->isScalar()) {
    emitText(nodes_.of(t).literal);
    return;
  }
  if (t->isList()) {
    // A template list: its pieces form one line.
    bool saved = lineMode;
    setLineMode(false);
    modeSet = false;
    for (const Yaml_Element* item : t->getItems()) expandTemplate(item);
    if (!modeSet) setLineMode(saved);
    return;
  }
  runCode(t);
}

void YamlTransformer::runCode(const Yaml_Element* t) {
  const TransformNode& r = nodes_.of(t);
  KESP_TRACE_SCOPE(trace::FrameKind::Template, t);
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
  YamlLangMethodRunner program(&langRunner, t);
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
void YamlTransformer::traceCode(const TransformNode& r) {
  if (r.traced) return;
  r.traced = true;
  KESP_TRACE_HOOK(codeTemplate(r.node));
}
#endif

void YamlTransformer::emitText(std::string_view text) {
  if (lineMode) {
    if (indent.empty()) {
      textSink(text);
      return;
    }
    std::string line;
    line.reserve(indent.size() + text.size());
    line.append(indent).append(text);
    textSink(line);
    return;
  }
  if (pendingLine.empty()) pendingLine = indent;
  pendingLine.append(text);
}

void YamlTransformer::setLineMode(bool flag) {
  if (flag && !lineMode && !pendingLine.empty()) writePendingLine();
  lineMode = flag;
  modeSet = true;
}

void YamlTransformer::finish() {
  if (!pendingLine.empty()) writePendingLine();
}

void YamlTransformer::writePendingLine() {
  // pendingLine is empty while the sink runs, and gets its buffer back
  // afterwards, so collecting the next line allocates nothing.
  std::string line;
  line.swap(pendingLine);
  textSink(line);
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
