// SPDX-License-Identifier: MIT
// Text as a JSON string, for kesp-check's JSON and SARIF output: the texts
// it quotes (file names, messages, lines of a source) may hold any bytes,
// and JSON must be UTF-8 with its control characters escaped.
#pragma once

#include <string>
#include <string_view>

namespace kesp::check {

/// Appends `text` to `out` as a quoted JSON string: '"', '\' and control
/// bytes escaped, each byte that is no part of valid UTF-8 (a stray or
/// missing continuation byte, an overlong form, a surrogate, past U+10FFFF)
/// written as U+FFFD.
void appendJsonString(std::string& out, std::string_view text);

/// `text` as a quoted JSON string, as appendJsonString writes it.
std::string jsonString(std::string_view text);

}  // namespace kesp::check
