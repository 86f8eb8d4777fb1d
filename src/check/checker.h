// SPDX-License-Identifier: MIT
// kesp-check's work on one pair of documents or one program: load them as
// kesp does, check what kesp accepts without a word, run the transform or
// the program with its text thrown away, and report each problem where it
// is.
#pragma once

#include <string>
#include <string_view>

#include "check/report.h"
#include "yaml/arena.h"

namespace kesp::check {

/// Transform mode: the texts as kesp read them, under the names kesp's own
/// messages give them.
/// The trees live in `arena`.
void checkTransform(const std::string& sourceName, std::string_view sourceText,
                    const std::string& transformName, std::string_view transformText,
                    Reporter& reporter, Arena& arena = Arena::forRun());

/// Program mode.
void checkProgram(const std::string& name, std::string_view text, Reporter& reporter,
                  Arena& arena = Arena::forRun());

/// kesp's message followed, where one is known, by its fix in a few words.
std::string withFix(std::string_view message);
/// A message and a fix as one text: "MESSAGE. Fix." or "MESSAGE: fix".
std::string joinFix(std::string_view message, std::string_view fix);

}  // namespace kesp::check
