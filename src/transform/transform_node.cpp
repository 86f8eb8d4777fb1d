// SPDX-License-Identifier: MIT
// Describing a transform node for the walk (a list as its steps), and the
// index that keeps each description.
#include "transform/transform_node.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "transform/leaf_lists.h"
#include "transform/line_buffer.h"
#include "transform/messages.h"
#include "transform/walk.h"
#include "yaml/scalar.h"

namespace kesp {

namespace {

constexpr std::string_view kHead = "kes-head";
constexpr std::string_view kFoot = "kes-foot";
constexpr std::string_view kList = "kes-list";
constexpr std::string_view kHash = "kes-hash";
constexpr std::string_view kScalar = "kes-scalar";
constexpr std::string_view kAnyList = "kes-any-list";
constexpr std::string_view kAnyHash = "kes-any-hash";
constexpr std::string_view kItem = "kes-item";
// Spelled out for the key compares below; the same as the published table.
static_assert(kReservedKeys ==
              std::array{kHead, kFoot, kList, kHash, kScalar, kAnyList, kAnyHash, kItem});

// A transform may hold a list per source key, each described by a node:
// eleven words each, as before lists had patterns.
#if !defined(KESP_TRACING)
static_assert(sizeof(void*) != 8 || sizeof(TransformNode) == 11 * 8);
#endif

template <class T>
T* make(std::pmr::memory_resource& store, std::size_t count = 1) {
  return static_cast<T*>(store.allocate(sizeof(T) * count, alignof(T)));
}

// The first "@" key of a hash in table order, the call it makes, and that
// key's value; false when it has none (the hash is not a code template).
bool findCall(const Yaml_Element* node, std::string_view& call, const Yaml_Element*& arguments) {
  // With one "@" key in its list, that key is the first in any order, and
  // the value beside it is the table's: the table need not be built.
  const auto* hash = static_cast<const Yaml_Hash*>(node);
  const Yaml_Keys keys = hash->getKeys();
  const Yaml_Items values = hash->getValues();
  std::size_t calls = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i].empty() || keys[i].front() != '@') continue;
    if (++calls > 1) break;
    call = keys[i];
    if (i < values.size()) arguments = values[i];
  }
  if (calls == 0) return false;
  if (calls == 1 && values.size() == keys.size()) return true;
  bool found = false;
  hash->getMap().forEach([&](std::string_view key, const Yaml_Element* value) {
    if (key.empty() || key.front() != '@') return true;
    call = key;
    arguments = value;
    found = true;
    return false;
  });
  return found;
}

}  // namespace

KeyChoice& TransformNode::choose(std::size_t position, std::string_view key) const {
  HashParts& p = *parts;
  // Only a key of a length the hash transform has can be one of its keys.
  const Yaml_Element* entry = hasKeyLength(key.size()) ? node->get(key) : nullptr;
  if (position >= kKeptPositions || position > p.kept) {
    p.spare = {key, entry, nullptr};
    return p.spare;
  }
  if (!p.choices) p.choices = make<KeyChoice>(*p.resource, kKeptPositions);
  if (position == p.kept) ++p.kept;
  if (position < p.distinct) p.distinct = static_cast<std::uint32_t>(position);
  ++p.changes;
  p.choices[position] = {key, entry, nullptr};
  return p.choices[position];
}

std::size_t TransformNode::keptPrefix(Yaml_Keys keys) const {
  const std::size_t n = std::min<std::size_t>(keys.size(), parts->kept);
  std::size_t i = 0;
  while (i < n && sameKey(parts->choices[i].key, keys[i])) ++i;
  return i;
}

// takeKeys for keys other than those taken last.
bool TransformNode::takeNewKeys(const Yaml_Hash& source, Yaml_Keys keys) const {
  HashParts& p = *parts;
  const std::size_t n = keys.size();
  const std::size_t same = keptPrefix(keys);
  if ((same < n || n > p.distinct) && !source.keysComplete()) return false;
  for (std::size_t i = same; i < n && i < kKeptPositions; ++i) choiceFor(i, keys[i]);
  // The kept keys now begin with this hash's, which are distinct; when none
  // changed, those after them are as distinct as before.
  const std::size_t held = std::min<std::size_t>(n, p.kept);
  p.distinct =
      static_cast<std::uint32_t>(same == n ? std::max<std::size_t>(p.distinct, held) : held);
  // Only when every key is kept: past the kept positions each walk asks anew.
  if (n <= p.kept) {
    p.takenKeys = keys.data();
    p.takenCount = n;
    p.takenChanges = p.changes;
  }
  return true;
}

const TransformNode& TransformNodeIndex::add(const Yaml_Element* t) {
  if ((count_ + 1) * 2 > slots_.size()) {
    // Grow to keep the table at most half full, and place every entry anew.
    slotBits_ = slots_.empty() ? 6 : slotBits_ + 1;
    std::vector<Slot> grown(std::size_t(1) << slotBits_);
    const std::size_t mask = grown.size() - 1;
    for (const Slot& known : slots_) {
      if (!known.node) continue;
      std::size_t i = slotOf(known.node);
      while (grown[i].node) i = (i + 1) & mask;
      grown[i] = known;
    }
    slots_.swap(grown);
  }
  TransformNode* entry = ::new (make<TransformNode>(store_)) TransformNode{};
  entry->node = t;
  describe(*entry);
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = slotOf(t);
  while (slots_[i].node) i = (i + 1) & mask;
  slots_[i] = {t, entry};
  ++count_;
  return *entry;
}

std::string_view TransformNodeIndex::keep(std::string_view text) {
  if (text.empty()) return {};
  char* copy = make<char>(store_, text.size());
  std::memcpy(copy, text.data(), text.size());
  return {copy, text.size()};
}

std::string_view TransformNodeIndex::keepPadded(std::string_view text) {
  char* copy = make<char>(store_, LineBuffer::kSlack);
  std::memset(copy, 0, LineBuffer::kSlack);
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  return {copy, text.size()};
}

void TransformNodeIndex::describe(TransformNode& r) {
  const Yaml_Element* t = r.node;
  if (t->isScalar()) {
    // Only templates are scalars here: source scalars are never looked up.
    r.kind = TransformNode::Scalar;
    if (const std::optional<std::string_view> view = unquotedView(t->getText())) {
      r.literal = *view;
    } else {
      r.literal = keep(unquoteScalar(t->getText()));
    }
  } else if (t->isList()) {
    r.kind = TransformNode::List;
    compileList(r);
  } else {
    describeHash(r);
  }
}

void TransformNodeIndex::describeHash(TransformNode& r) {
  const Yaml_Element* t = r.node;
  HashParts& p = *::new (make<HashParts>(store_)) HashParts{};
  p.resource = &store_;
  r.parts = &p;
  // One walk of the table finds what a get per reserved key would: its
  // keys are distinct. The first "@" key in table order is the call.
  std::string_view call;
  const Yaml_Element* arguments = nullptr;
  bool isCode = false;
  t->getMap().forEach([&](std::string_view key, const Yaml_Element* value) {
    p.keyLengths |= std::uint64_t{1} << (key.size() < 63 ? key.size() : 63);
    if (!key.empty() && key.front() == '@') {
      if (!isCode) {
        call = key;
        arguments = value;
        isCode = true;
      }
    } else if (key.starts_with("kes-")) {
      if (key == kHead) p.head = value;
      else if (key == kFoot) p.foot = value;
      else if (key == kList) p.list = value;
      else if (key == kHash) p.hash = value;
      else if (key == kScalar) p.scalar = value;
      else if (key == kAnyList) p.anyList = value;
      else if (key == kAnyHash) p.anyHash = value;
      else if (key == kItem) p.item = value;
    }
    return true;
  });
  r.kind = isCode ? TransformNode::Code : TransformNode::Transform;
  if (isCode) resolveDirective(t, call, arguments, r.directive, r.contextFree);
}

void TransformNodeIndex::resolveDirective(const Yaml_Element* t, std::string_view call,
                                          const Yaml_Element* arguments,
                                          const BuiltInCallback*& directive,
                                          const WalkDirective*& contextFree) {
  // A call without arguments that resolves to a callback runs as that
  // callback: the program's first step would find the same one every time.
  // Arguments are evaluated when bound, so a call with them runs as written.
  if (arguments->isHash()) return;
  // A call is the method's own entry only when the method has that key; one
  // without it is resolved as at the runner, which needs no table of it.
  const std::string_view name = call.substr(1);
  const Yaml_Keys keys = static_cast<const Yaml_Hash*>(t)->getKeys();
  const bool ownKey = std::find(keys.begin(), keys.end(), name) != keys.end();
  const YamlLangRunner::CallTarget target = runner_.resolveCall(ownKey ? t : nullptr, name);
  if (target.kind != YamlLangRunner::CallTarget::Callback) return;
  directive = target.callback;
  const WalkDirective* own = directive->target<WalkDirective>();
  if (own && own->run == walk_ && !own->readsContext()) contextFree = own;
}

void TransformNodeIndex::compileList(TransformNode& r) {
  const Yaml_Items items = r.node->getItems();
  if (items.empty()) return;
  TransformStep* steps = make<TransformStep>(store_, items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Yaml_Element* item = items[i];
    TransformStep& step = *::new (&steps[i]) TransformStep{};
    step.node = item;
#if defined(KESP_TRACING)
    step.traceNode = item;
#endif
    if (item->isScalar()) {
      std::string_view value;
      if (const std::optional<std::string_view> view = unquotedView(item->getText())) {
        value = *view;
      } else {
        value = keep(unquoteScalar(item->getText()));
      }
      // A text too long for the step's length field is written through
      // the scalar's own description.
      if (value.size() > std::numeric_limits<std::uint32_t>::max()) {
        step.op = TransformStep::Code;
        continue;
      }
      // A short text is kept padded, so that a line can take it in one copy.
      if (value.size() <= LineBuffer::kSlack) value = keepPadded(value);
      step.op = TransformStep::Text;
      step.text = value.data();
      step.size = static_cast<std::uint32_t>(value.size());
      continue;
    }
    std::string_view call;
    const Yaml_Element* arguments = nullptr;
    if (item->isList() || !findCall(item, call, arguments)) {
      step.op = TransformStep::Nested;
      continue;
    }
    step.op = TransformStep::Code;
    const BuiltInCallback* directive = nullptr;
    const WalkDirective* contextFree = nullptr;
    resolveDirective(item, call, arguments, directive, contextFree);
    if (!contextFree) continue;
    switch (contextFree->kind) {
      case WalkDirective::Key: step.op = TransformStep::Key; break;
      case WalkDirective::Value: step.op = TransformStep::Value; break;
      case WalkDirective::Indent: step.op = TransformStep::Indent; break;
      case WalkDirective::Float: step.op = TransformStep::Float; break;
      case WalkDirective::Skip: step.op = TransformStep::Skip; break;
      default: break;
    }
  }
  r.steps = {steps, items.size()};
  // A walk held to the plain rule runs every list as its steps.
  if (!walk_ || walk_->shortcuts) compileLeafList(r);
}

}  // namespace kesp
