// SPDX-License-Identifier: MIT
// kesp-check's findings as the protocol's diagnostics: one run of the
// checker over texts in memory, each finding placed in the document it is
// about, and the quick fix a "did you mean" offers.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lsp/protocol.h"

namespace kesp::lsp {

/// The texts one check reads, under their names.
struct CheckInput {
  bool program = false;
  std::string sourceName, sourceText;        // transform mode only
  std::string transformName, transformText;  // the transform, or the program
};

/// What diagnostics say they come from.
inline constexpr std::string_view kDiagnosticSource = "kesp-check";

/// Runs the checker on the input. The result holds a diagnostics array for
/// every name of the input, empty where nothing was found. `uriOf` gives
/// the URI of a name for related information (empty: left out). A finding
/// without a place goes to the start of the transform or program, with an
/// empty range; a note without a place is a line of its finding's message.
std::map<std::string, nlohmann::json> diagnose(
    const CheckInput& input, const std::function<std::string(const std::string&)>& uriOf);

/// The range a finding at a byte offset covers: the word there, up to a
/// blank or a colon that ends a key; one character where no word starts.
nlohmann::json rangeAt(const LineMap& lines, std::size_t offset);

/// What a message's "did you mean 'X'?" suggests; nothing when it has none.
std::optional<std::string> suggestionOf(std::string_view message);
/// The text that replaces `word` to follow a suggestion: a call's '@' is
/// kept or dropped as the word has it.
std::string replacementFor(std::string_view word, std::string_view suggestion);

}  // namespace kesp::lsp
