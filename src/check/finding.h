// SPDX-License-Identifier: MIT
// What kesp-check reports: a place in one text, how grave it is, and what
// to say there.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kesp::check {

enum class Severity { Error, Warning, Note };

struct Finding {
  std::size_t offset;  // byte offset into the text the finding is about
  Severity severity;
  std::string message;  // without position or severity word
  // A warning's class (check/classes.h); empty for errors and notes.
  std::string_view warningClass = {};
};

using Findings = std::vector<Finding>;

/// Where a check puts its findings as it makes them.
class FindingSink {
 public:
  virtual ~FindingSink() = default;
  /// False when a warning of `warningClass` at `offset` would not be shown
  /// (turned off, or past its class's limit): the sink has counted it, and
  /// the caller need not make its message.
  virtual bool wants(std::size_t offset, std::string_view warningClass) = 0;
  virtual void take(Finding finding) = 0;
};

}  // namespace kesp::check

#include <string_view>

namespace kesp::check {

/// A finding about a node of a loaded tree: `at` views the text it is
/// about, in whichever document holds it.
struct Placed {
  std::string_view at;
  Severity severity;
  std::string message;
  std::string_view warningClass = {};
};

using PlacedFindings = std::vector<Placed>;

}  // namespace kesp::check
