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
