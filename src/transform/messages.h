// SPDX-License-Identifier: MIT
// The transform engine's fixed texts and names: the messages it raises and
// writes, the directives it enters into a template's runner, and the keys a
// transform hash reserves. Tools that read a transform (kesp-check) take
// them from here rather than keeping copies.
#pragma once

#include <array>
#include <string_view>

namespace kesp {

namespace transform_messages {
inline constexpr std::string_view kNoList = "kes-list is not existing.";
inline constexpr std::string_view kNoHash = "kes-hash is not existing.";
inline constexpr std::string_view kNoListItem = "kes-item is not existing in list.";
inline constexpr std::string_view kNoHashItem = "kes-item is not existing in hash.";
inline constexpr std::string_view kAborted = "aborted by kes-error.";
inline constexpr std::string_view kScalarListItem = "a list transform item is a scalar.";
inline constexpr std::string_view kScalarHashItem = "a hash transform item is a scalar.";
inline constexpr std::string_view kRepeatedKey = "source hash repeats a key.";
inline constexpr std::string_view kWarning = "**** warning ****";
inline constexpr std::string_view kWarningPrefix = "**** warning **** : ";
inline constexpr std::string_view kError = "**** error ****";
inline constexpr std::string_view kErrorPrefix = "**** error **** : ";
}  // namespace transform_messages

/// The directives a template's code may call, in the order the engine
/// enters them (and of WalkDirective::Kind).
inline constexpr std::array<std::string_view, 7> kDirectiveNames = {
    "kes-key", "kes-value", "kes-indent", "kes-float", "kes-skip", "kes-warning", "kes-error"};

/// The keys of a transform hash that the walk reads itself.
inline constexpr std::array<std::string_view, 8> kReservedKeys = {
    "kes-head",   "kes-foot",     "kes-list",     "kes-hash",
    "kes-scalar", "kes-any-list", "kes-any-hash", "kes-item"};

}  // namespace kesp
