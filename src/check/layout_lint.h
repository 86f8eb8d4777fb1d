// SPDX-License-Identifier: MIT
// Lines of a transform or program that kesp reads at another level than
// their indentation shows: '- ' items read as entries with the empty key,
// kes-item beside the list or hash transform it belongs in, arguments
// beside their call.
#pragma once

#include <string_view>

#include "check/finding.h"
#include "yaml/element.h"

namespace kesp::check {

/// Warnings (class indentation) about the document loaded from `text`:
/// the first entry with the empty key of each hash, and, in a transform,
/// each kes-item that stands beside kes-list or kes-hash where kesp never
/// reads it. A kes-item beside a transform hash that lacks its own is left
/// to the run, which fails there only when it matters (strayItemBeside).
PlacedFindings lintLayout(const Yaml_Element* document, std::string_view text, bool transform);

/// The kes-item key that stands one level out, beside the kes-list or
/// kes-hash (or kes-any-) entry whose value is `walked`; empty data when
/// there is none. `reserved` is set to that entry's key.
std::string_view strayItemBeside(const Yaml_Element* transform, const Yaml_Element* walked,
                                 std::string_view& reserved);

/// In the hash `call`, the key `name` written beside the call, where an
/// argument of that name was meant to stand under it; empty data when the
/// call's arguments hold `name` or no such key stands beside it. `callKey`
/// is set to the call's '@' key.
std::string_view argumentBesideCall(const Yaml_Element* call, std::string_view name,
                                    std::string_view& callKey);

/// The key `name` of a line "name: value" written at the indentation of the
/// '- ' item that holds `call` in `document` (loaded from `text`), which
/// kesp reads as the next item, its key dropped; empty data when the item
/// after the call is not such a line. `callKey` is set to the call's '@' key.
std::string_view argumentAfterCall(const Yaml_Element* document, std::string_view text,
                                   const Yaml_Element* call, std::string_view name,
                                   std::string_view& callKey);

}  // namespace kesp::check
