// SPDX-License-Identifier: MIT
// Describing a transform node for the walk, and the index that keeps each
// description.
#include "transform/transform_node.h"

#include <memory>
#include <optional>

#include <string_view>

#include "runner/trace.h"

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

}  // namespace

const Yaml_Element* TransformNode::chooseEntry(std::size_t position, std::string_view key) const {
  // Only a key of a length the hash transform has can be one of its keys.
  const Yaml_Element* entry = hasKeyLength(key.size()) ? node->get(key) : nullptr;
  if (!choices_) choices_ = std::make_unique<std::vector<Choice>>();
  std::vector<Choice>& choices = *choices_;
  if (position < choices.size()) {
    choices[position] = {key, entry};
  } else if (position == choices.size() && position < kKeptPositions) {
    choices.push_back({key, entry});
  }
  return entry;
}

const TransformNode& TransformNodeIndex::add(const Yaml_Element* t) {
  if ((entries_.size() + 1) * 2 > slots_.size()) {
    // Grow to keep the table at most half full, and place every entry anew.
    slotBits_ = slots_.empty() ? 6 : slotBits_ + 1;
    std::vector<Slot> grown(std::size_t(1) << slotBits_);
    const std::size_t mask = grown.size() - 1;
    for (const TransformNode& known : entries_) {
      std::size_t i = slotOf(known.node);
      while (grown[i].node) i = (i + 1) & mask;
      grown[i] = {known.node, &known};
    }
    slots_.swap(grown);
  }
  TransformNode& entry = entries_.emplace_back(t);
  describe(entry);
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = slotOf(t);
  while (slots_[i].node) i = (i + 1) & mask;
  slots_[i] = {t, &entry};
  return entry;
}

void TransformNodeIndex::describe(TransformNode& r) {
  const Yaml_Element* t = r.node;
  if (t->isScalar()) {
    // Only templates are scalars here: source scalars are never looked up.
    KESP_TRACE_HOOK(scalarTemplate(t));
    r.isScalar = true;
    if (const std::optional<std::string_view> view = unquotedView(t->getText())) {
      r.literal = *view;
    } else {
      r.owned = std::make_unique<ScalarValue>(t->getText());
      r.literal = r.owned->view();
    }
    return;
  }
  if (!t->isHash()) return;
  // One walk of the table finds what a get per reserved key would: its
  // keys are distinct. The first "@" key in table order is the call.
  std::string_view call;
  const Yaml_Element* arguments = nullptr;
  t->getMap().forEach([&](std::string_view key, const Yaml_Element* value) {
    r.keyLengths |= std::uint64_t{1} << (key.size() < 63 ? key.size() : 63);
    if (!key.empty() && key.front() == '@') {
      if (!arguments) {
        call = key;
        arguments = value;
      }
    } else if (key.starts_with("kes-")) {
      if (key == kHead) r.head = value;
      else if (key == kFoot) r.foot = value;
      else if (key == kList) r.list = value;
      else if (key == kHash) r.hash = value;
      else if (key == kScalar) r.scalar = value;
      else if (key == kAnyList) r.anyList = value;
      else if (key == kAnyHash) r.anyHash = value;
      else if (key == kItem) r.item = value;
    }
    return true;
  });
  r.isTemplate = arguments != nullptr;
  // A call without arguments that resolves to a callback runs as that
  // callback: the program's first step would find the same one every time.
  if (!arguments || arguments->isHash()) return;
  const YamlLangRunner::CallTarget target = runner_.resolveCall(t, call.substr(1));
  if (target.kind != YamlLangRunner::CallTarget::Callback) return;
  r.directive = target.callback;
  const WalkDirective* own = r.directive->target<WalkDirective>();
  if (own && own->run == walk_ && !own->readsContext()) r.contextFree = own;
}

}  // namespace kesp
