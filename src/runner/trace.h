// SPDX-License-Identifier: MIT
// How kesp-check follows a run: a chain of frames for the calls, templates
// and walk steps in progress, a record of where the last failure arose, and
// hooks that see each template and walk once. Compiled in only where
// KESP_TRACING is defined (the libraries kesp-check links); in kesp's own
// build every macro below is empty, so its runs pay nothing for them.
#pragma once

#include <cstdint>
#include <string_view>

#include "yaml/element.h"

namespace kesp::trace {

enum class FrameKind : std::uint8_t {
  Call,       // a hash evaluated as a call (node: the hash)
  Template,   // a template expanded (node: the template)
  Transform,  // a transform node applied to a source node
  Walk,       // a list or hash transform walking a source list or hash
};

struct Frame {
  FrameKind kind;
  const Yaml_Element* node;
  const Yaml_Element* source;  // Transform, Walk: the source node
  std::string_view key;        // Walk over a hash: the entry being visited
  Frame* up;
  std::uint64_t depth;  // frames on the chain, this one included
};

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
  /// The per-key entry `entry` of a hash transform took a source key.
  virtual void entryMatched(const Yaml_Element* /*entry*/) {}
};

#if defined(KESP_TRACING)

/// Pushes a frame for its lifetime; when it ends by an exception it records
/// the failure (once per failure: the innermost frame does it).
class Scope {
 public:
  Scope(FrameKind kind, const Yaml_Element* node, const Yaml_Element* source = nullptr);
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  Frame frame_;
};

/// The view that marks where a node stands in its text: for a call, its
/// '@' key that runs; otherwise where the node begins (Yaml_anchorOf).
std::string_view placeOf(const Yaml_Element* node);

/// The frames around `innermost`, as a failure there would record them.
Failure describe(const Frame* innermost);
/// The innermost frame in progress, or null.
const Frame* innermost();
/// The record of the failure that ended the run (taken is false if none did).
const Failure& lastFailure();
/// The node that was being evaluated where the failure now unwinding arose.
void noteFailureAt(const Yaml_Element* node);
/// The walk in the innermost frame now visits the entry with this key.
void noteKey(std::string_view key);
/// Forgets the last failure and any note: the start of a run.
void reset();
/// Installs the observer the hooks report to (null: none).
void setObserver(Observer* observer);
Observer* observer();

#define KESP_TRACE_SCOPE(...) ::kesp::trace::Scope kespTraceScope_(__VA_ARGS__)
#define KESP_TRACE_FAILURE_AT(node) ::kesp::trace::noteFailureAt(node)
#define KESP_TRACE_KEY(key) ::kesp::trace::noteKey(key)
#define KESP_TRACE_HOOK(call)                                               \
  do {                                                                      \
    if (::kesp::trace::Observer* kespObserver_ = ::kesp::trace::observer()) \
      kespObserver_->call;                                                  \
  } while (false)

#else

#define KESP_TRACE_SCOPE(...) ((void)0)
#define KESP_TRACE_FAILURE_AT(node) ((void)0)
#define KESP_TRACE_KEY(key) ((void)0)
#define KESP_TRACE_HOOK(call) ((void)0)

#endif

}  // namespace kesp::trace
