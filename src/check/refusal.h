// SPDX-License-Identifier: MIT
// Explains a document that kesp's reader refused: where the wrong line is
// and, when the text there is recognisable, what construct it is and how
// to write it for kesp.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace kesp::check {

struct Refusal {
  static constexpr std::size_t kNoCause = std::size_t(-1);
  Refusal() = default;
  Refusal(std::size_t offset, std::string hint) : offset(offset), hint(std::move(hint)) {}
  Refusal(std::size_t offset, std::string hint, std::size_t cause, std::string causeNote)
      : offset(offset), hint(std::move(hint)), cause(cause), causeNote(std::move(causeNote)) {}

  std::size_t offset = 0;  // the byte to point at: on the line where reading stopped
  std::string hint;    // the fix in a few words; empty when none applies
  // An earlier place that made the line go wrong, and what to say there.
  std::size_t cause = kNoCause;
  std::string causeNote;
};

/// `message` is the reader's Yaml_Error message, `stopped` the byte offset
/// where reading stopped (Yaml_Error::offset()), `expectedTag` the tag the
/// document was loaded with (empty: any).
Refusal explainRefusal(std::string_view text, std::size_t stopped, std::string_view message,
                       std::string_view expectedTag = {});

}  // namespace kesp::check
