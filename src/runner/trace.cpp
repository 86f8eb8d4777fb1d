// SPDX-License-Identifier: MIT
// The frame chain and failure record behind kesp-check's positions; empty
// in kesp's own build.
#include "runner/trace.h"

#if defined(KESP_TRACING)

#include <cstdlib>
#include <new>

#include "yaml/position.h"

namespace kesp::trace {

// The frames deep recursion stacks up are one word each.
static_assert(sizeof(Frame) == sizeof(std::uintptr_t));

// One run at a time, on the thread that started it (a deep run switches
// stacks, not threads: stack_segments.h), so plain globals serve.
namespace detail {
std::uintptr_t* base = nullptr;
std::uintptr_t* next = nullptr;
std::uintptr_t* end = nullptr;
const char* notedData = nullptr;

// Doubles the room; realloc moves a large block by remapping its pages,
// so growing never holds two copies of a deep chain.
void grow() {
  constexpr std::size_t kFirstWords = 4096;
  const std::size_t used = static_cast<std::size_t>(next - base);
  const std::size_t room = base ? static_cast<std::size_t>(end - base) * 2 : kFirstWords;
  void* grown = std::realloc(base, room * sizeof(std::uintptr_t));
  if (!grown) throw std::bad_alloc();
  base = static_cast<std::uintptr_t*>(grown);
  next = base + used;
  end = base + room;
}
}  // namespace detail

namespace {
Failure failure;
std::size_t notedSize = 0;
Observer* installed = nullptr;

const std::uintptr_t* wordOf(const Frame* f) { return &f->word; }
}  // namespace

const Yaml_Element* Frame::source() const {
  return reinterpret_cast<const Yaml_Element*>(wordOf(this)[-1]);
}
std::string_view Frame::key() const {
  const std::uintptr_t* w = wordOf(this);
  return {reinterpret_cast<const char*>(w[-3]), static_cast<std::size_t>(w[-2])};
}
const Frame* Frame::up() const {
  // The frame's first word; the one below it is the top of the frame below.
  const std::uintptr_t* first = wordOf(this) + 1 - detail::wordsOf(kind());
  if (first == detail::base) return nullptr;
  return reinterpret_cast<const Frame*>(first - 1);
}

// Walks up only as far as the report needs, plus a count of the rest.
Failure describe(const Frame* innermost) {
  Failure failure;
  failure.taken = true;
  if (!innermost) return failure;
  failure.innerKind = innermost->kind();
  failure.inner = innermost->node();
  const Frame* f = innermost->up();
  if (innermost->kind() == FrameKind::Call) {
    for (; f && f->kind() == FrameKind::Call; f = f->up()) {
      if (failure.callerCount == Failure::kCallers) {
        // The rest of a run of calls is counted, not listed.
        for (; f && f->kind() == FrameKind::Call; f = f->up()) ++failure.moreCallers;
        break;
      }
      failure.callers[failure.callerCount++] = f->node();
    }
  }
  // The source node being walked: that of the nearest walk step.
  for (f = innermost; f; f = f->up()) {
    if (f->kind() != FrameKind::Transform && f->kind() != FrameKind::Walk) continue;
    failure.source = f->source();
    const Frame* walk = f->kind() == FrameKind::Walk ? f : f->up();
    if (walk && walk->kind() == FrameKind::Walk && walk->source() && walk->source()->isHash() &&
        walk->key().data()) {
      failure.sourceKey = walk->key();
      failure.sourceKeyed = true;
    }
    break;
  }
  return failure;
}

const Frame* innermost() {
  if (detail::next == detail::base) return nullptr;
  return reinterpret_cast<const Frame*>(detail::next - 1);
}
const Failure& lastFailure() {
  // The frames the failure ended are still on the chain, innermost on top.
  failure = describe(innermost());
  if (detail::notedData) failure.at = {detail::notedData, notedSize};
  return failure;
}
void noteFailureAt(const Yaml_Element* node) {
  const std::string_view at = placeOf(node);
  detail::notedData = at.data();
  notedSize = at.size();
}

std::string_view placeOf(const Yaml_Element* node) {
  if (node && node->isHash()) {
    std::string_view call;
    node->getMap().forEach([&call](std::string_view key, const Yaml_Element*) {
      if (key.empty() || key.front() != '@') return true;
      call = key;
      return false;
    });
    if (call.data()) return call;
  }
  return Yaml_anchorOf(node);
}
void noteKey(std::string_view key) {
  // Only a walk's key is ever read.
  const Frame* top = innermost();
  if (!top || top->kind() != FrameKind::Walk) return;
  std::uintptr_t* w = detail::next - 1;
  w[-3] = reinterpret_cast<std::uintptr_t>(key.data());
  w[-2] = key.size();
}
void reset() {
  detail::next = detail::base;
  detail::notedData = nullptr;
  failure = Failure{};
}
void setObserver(Observer* observer) { installed = observer; }
Observer* observer() { return installed; }

}  // namespace kesp::trace

#endif
