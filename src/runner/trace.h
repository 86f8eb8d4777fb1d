// SPDX-License-Identifier: MIT
// How kesp-check follows a run: a chain of frames for the calls, templates
// and walk steps in progress, kept in an array of its own beside the stack,
// a record of where the last failure arose, and hooks that see each
// template and walk once. Compiled in only where
// KESP_TRACING is defined (the libraries kesp-check links); in kesp's own
// build every macro below is empty, so its runs pay nothing for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

#include "yaml/element.h"

namespace kesp::trace {

enum class FrameKind : std::uint8_t {
  Call,       // a hash evaluated as a call (node: the hash)
  Template,   // a template expanded (node: the template)
  Transform,  // a transform node applied to a source node
  Walk,       // a list or hash transform walking a source list or hash
};

// A frame on the chain: a word that holds its node and kind, with the
// words its kind adds below it (a Transform its source; a Walk its source
// and the key it visits). Call and Template frames, the ones that deep
// recursion stacks up, are that one word.
struct Frame {
  std::uintptr_t word;
  FrameKind kind() const { return static_cast<FrameKind>(word & kKindMask); }
  const Yaml_Element* node() const {
    return reinterpret_cast<const Yaml_Element*>(word & ~kKindMask);
  }
  /// Transform, Walk: the source node.
  const Yaml_Element* source() const;
  /// Walk over a hash: the entry being visited (null data: none yet).
  std::string_view key() const;
  /// The frame it runs in, or null.
  const Frame* up() const;

  static constexpr std::uintptr_t kKindMask = 3;
};
static_assert(alignof(Yaml_Element) > Frame::kKindMask, "the kind is kept in a node's low bits");

/// The frames of one failure, taken while it unwound: the innermost frame
/// and the few around it that a report names, never the whole chain.
struct Failure {
  static constexpr int kCallers = 3;
  bool taken = false;
  // Where the node being evaluated stands, when the failure noted it; taken
  // at once, since that node may be a value that the unwinding frees.
  std::string_view at;
  FrameKind innerKind = FrameKind::Call;
  const Yaml_Element* inner = nullptr;   // the innermost frame's node
  const Yaml_Element* source = nullptr;  // innermost source node being walked
  std::string_view sourceKey;            // its entry's key, when walked in a hash
  bool sourceKeyed = false;
  const Yaml_Element* callers[kCallers] = {};  // enclosing calls, innermost first
  int callerCount = 0;
  std::uint64_t moreCallers = 0;  // enclosing calls not listed
};

/// What the checker wants to see of a run; each hook has a default that
/// ignores it.
class Observer {
 public:
  virtual ~Observer() = default;
  /// A scalar template, the first time it is expanded.
  virtual void scalarTemplate(const Yaml_Element*) {}
  /// A hash run as a code template, the first time it runs.
  virtual void codeTemplate(const Yaml_Element*) {}
  /// A hash transform ht walking the source hash s.
  virtual void hashWalked(const Yaml_Element* /*ht*/, const Yaml_Element* /*s*/) {}
  /// The same walk as a record beside its siblings: `depth` is the walk's
  /// nesting, which siblings share; `floating` is true when float mode is
  /// on as its entries begin, so that they all go into one line.
  virtual void recordWalked(const Yaml_Element* /*ht*/, const Yaml_Element* /*s*/,
                            std::size_t /*depth*/, bool /*floating*/) {}
  /// The per-key entry `entry` of a hash transform took a source key.
  virtual void entryMatched(const Yaml_Element* /*entry*/) {}
};

#if defined(KESP_TRACING)

namespace detail {
// The chain: words from `base` up to `next`, room up to `end`. A frame that
// an exception ends is left where it is, so that after the unwinding the
// chain still reads as it stood where the failure arose; the next run
// starts it afresh (reset). No catch in a run goes on with the run after
// it has entered a frame, so nothing else needs it cut back.
extern std::uintptr_t* base;
extern std::uintptr_t* next;
extern std::uintptr_t* end;
extern const char* notedData;  // noteFailureAt since the last push (null: none)
[[gnu::noinline]] void grow();
constexpr std::uintptr_t kMostWords = 4;
constexpr std::uint8_t wordsOf(FrameKind kind) {
  return kind == FrameKind::Walk ? 4 : kind == FrameKind::Transform ? 2 : 1;
}
}  // namespace detail

/// Enters a frame; pop() leaves it when it ends without an exception.
inline void push(FrameKind kind, const Yaml_Element* node, const Yaml_Element* source = nullptr) {
  using namespace detail;
  if (end - next < static_cast<std::ptrdiff_t>(kMostWords)) grow();
  if (kind == FrameKind::Walk) {
    next[0] = 0;  // the key: none yet
    next[1] = 0;
    next += 2;
  }
  if (kind == FrameKind::Walk || kind == FrameKind::Transform) {
    *next++ = reinterpret_cast<std::uintptr_t>(source);
  }
  *next++ = reinterpret_cast<std::uintptr_t>(node) | static_cast<std::uintptr_t>(kind);
  notedData = nullptr;
}
/// Leaves the innermost frame.
inline void pop() {
  using namespace detail;
  next -= wordsOf(static_cast<FrameKind>(next[-1] & Frame::kKindMask));
}

/// A frame for its lifetime, left on the chain when an exception ends it.
class Scope {
 public:
  Scope(FrameKind kind, const Yaml_Element* node, const Yaml_Element* source = nullptr) {
    push(kind, node, source);
  }
  ~Scope() {
    if (std::uncaught_exceptions() == 0) pop();
  }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
};

/// The view that marks where a node stands in its text: for a call, its
/// '@' key that runs; otherwise where the node begins (Yaml_anchorOf).
std::string_view placeOf(const Yaml_Element* node);

/// The frames around `innermost`, as a failure there would record them.
Failure describe(const Frame* innermost);
/// The innermost frame in progress, or null; after a failure, the one it arose in.
const Frame* innermost();
/// The record of the failure that ended the run, taken from the frames it
/// left on the chain.
const Failure& lastFailure();
/// The node that was being evaluated where the failure now unwinding arose.
void noteFailureAt(const Yaml_Element* node);
/// The walk in the innermost frame now visits the entry with this key.
void noteKey(std::string_view key);
/// Empties the chain and forgets the last failure and any note: the start of a run.
void reset();
/// Installs the observer the hooks report to (null: none).
void setObserver(Observer* observer);
Observer* observer();

// A frame for the rest of the enclosing block.
#define KESP_TRACE_SCOPE(...) ::kesp::trace::Scope kespTraceScope_(__VA_ARGS__)
// A frame entered and left by hand, where a guard's cleanup would cost the
// frames of deep recursion their size: every way out but an exception pops.
#define KESP_TRACE_PUSH(...) ::kesp::trace::push(__VA_ARGS__)
#define KESP_TRACE_POP() ::kesp::trace::pop()
#define KESP_TRACE_FAILURE_AT(node) ::kesp::trace::noteFailureAt(node)
#define KESP_TRACE_KEY(key) ::kesp::trace::noteKey(key)
#define KESP_TRACE_HOOK(call)                                                                    \
  do {                                                                                           \
    if (::kesp::trace::Observer* kespObserver_ = ::kesp::trace::observer()) kespObserver_->call; \
  } while (false)
// The hook `call` the first time a node is met; `seen` is the flag kept
// with the node, which exists only where tracing is compiled in.
#define KESP_TRACE_FIRST(seen, call) \
  do {                               \
    if (!(seen)) {                   \
      (seen) = true;                 \
      KESP_TRACE_HOOK(call);         \
    }                                \
  } while (false)

#else

#define KESP_TRACE_SCOPE(...) ((void)0)
#define KESP_TRACE_PUSH(...) ((void)0)
#define KESP_TRACE_POP() ((void)0)
#define KESP_TRACE_FAILURE_AT(node) ((void)0)
#define KESP_TRACE_KEY(key) ((void)0)
#define KESP_TRACE_HOOK(call) ((void)0)
#define KESP_TRACE_FIRST(seen, call) ((void)0)

#endif

}  // namespace kesp::trace
