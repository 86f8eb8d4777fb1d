// SPDX-License-Identifier: MIT
// The frame chain and failure record behind kesp-check's positions; empty
// in kesp's own build.
#include "runner/trace.h"

#if defined(KESP_TRACING)

#include <exception>

#include "yaml/position.h"

namespace kesp::trace {

namespace {
// One run at a time, on the thread that started it (a deep run switches
// stacks, not threads: stack_segments.h), so plain globals serve.
Frame* top = nullptr;
Failure failure;
std::string_view noted;  // noteFailureAt since the last push
Observer* installed = nullptr;

}  // namespace

// Walks up only as far as the report needs, plus a count of the rest.
Failure describe(const Frame* innermost) {
  Failure failure;
  failure.taken = true;
  if (!innermost) return failure;
  failure.innerKind = innermost->kind;
  failure.inner = innermost->node;
  const Frame* f = innermost->up;
  if (innermost->kind == FrameKind::Call) {
    for (; f && f->kind == FrameKind::Call; f = f->up) {
      if (failure.callerCount == Failure::kCallers) {
        // The rest of a run of calls is counted, not listed.
        const Frame* g = f;
        while (g && g->kind == FrameKind::Call) g = g->up;
        failure.moreCallers = f->depth - (g ? g->depth : 0);
        f = g;
        break;
      }
      failure.callers[failure.callerCount++] = f->node;
    }
  }
  // The source node being walked: that of the nearest walk step.
  for (f = innermost; f; f = f->up) {
    if (f->kind != FrameKind::Transform && f->kind != FrameKind::Walk) continue;
    failure.source = f->source;
    const Frame* walk = f->kind == FrameKind::Walk ? f : f->up;
    if (walk && walk->kind == FrameKind::Walk && walk->source && walk->source->isHash() &&
        walk->key.data()) {
      failure.sourceKey = walk->key;
      failure.sourceKeyed = true;
    }
    break;
  }
  return failure;
}

namespace {
void take(const Frame* innermost) {
  failure = describe(innermost);
  failure.at = noted;
}
}  // namespace

Scope::Scope(FrameKind kind, const Yaml_Element* node, const Yaml_Element* source)
    : frame_{kind, node, source, {}, top, top ? top->depth + 1 : 1} {
  top = &frame_;
  noted = {};
  failure.taken = false;
}

Scope::~Scope() {
  if (!failure.taken && std::uncaught_exceptions() > 0) take(&frame_);
  top = frame_.up;
}

const Frame* innermost() { return top; }
const Failure& lastFailure() {
  // A failure that no frame saw unwind (one raised before any call began)
  // is described by what is still in progress.
  if (!failure.taken) {
    failure = describe(top);
    failure.at = noted;
  }
  return failure;
}
void noteFailureAt(const Yaml_Element* node) { noted = placeOf(node); }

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
  if (top) top->key = key;
}
void reset() {
  failure = Failure{};
  noted = {};
}
void setObserver(Observer* observer) { installed = observer; }
Observer* observer() { return installed; }

}  // namespace kesp::trace

#endif
