// SPDX-License-Identifier: MIT
// The fixed texts of kesp-check: its usage, its notes and the warnings of
// its own checks. kesp's messages are quoted as kesp gives them.
#pragma once

#include <string_view>

namespace kesp::check::messages {

inline constexpr std::string_view kUsage =
    "kesp-check SOURCE.yaml [TRANSFORM.kes]\n"
    "kesp-check -volp SOURCE.yaml\n"
    "kesp-check --version\n";

// Notes after a failure while running.
inline constexpr std::string_view kWhileWalking = "while walking this source node";
inline constexpr std::string_view kWhileWalkingKey = "while walking the source key '";
inline constexpr std::string_view kCalledFrom = "called from here";
inline constexpr std::string_view kMoreCallers = " more calls before these";
inline constexpr std::string_view kWalkedWith = "while walking it with this transform";
inline constexpr std::string_view kNoEntryForKey = "no entry for the source key ";
inline constexpr std::string_view kNoEntryFix = "; add one, or kes-item";
inline constexpr std::string_view kDidYouMean = "did you mean ";
inline constexpr std::string_view kDidYouMeanEntry = "did you mean the entry ";

// Warnings of the transform and program checks.
inline constexpr std::string_view kUnknownKesKey = "is neither a reserved key nor a directive";
inline constexpr std::string_view kUnknownKesCall = "calls no directive";
inline constexpr std::string_view kAtTemplate =
    "is written as text, not called; a call needs a colon: '";
inline constexpr std::string_view kAtStatement =
    "only reads a variable and drops it; a call needs a colon: '";
inline constexpr std::string_view kSecondCall = "a second call in one hash: only '";
inline constexpr std::string_view kSecondCallEnd =
    "' runs; give each call a list item of its own";
inline constexpr std::string_view kBranchIsHash =
    "is a hash, so it runs at once, whatever the condition (a recursion never ends); "
    "write it as a list: each step a '- ' item";
inline constexpr std::string_view kUnmatchedEntry = "matches no key of the source hashes it walks";
// Records whose keys differ from those walked with them.
inline constexpr std::string_view kRecordLacks = "this record lacks ";
inline constexpr std::string_view kRecordsHave = " other records walked with it have";
inline constexpr std::string_view kRecordFirstWith = "the first record with ";
inline constexpr std::string_view kRecordKeyAlone = "is in no other record walked with it";
inline constexpr std::string_view kRecordOrder =
    "this record's keys come in another order than the other records' (";
inline constexpr std::string_view kRecordOrderEnd = "), and they are written into one line";
inline constexpr std::string_view kRecordOrderNote = "the order of the other records";

// kes-warning and kes-error as kesp-check shows them.
inline constexpr std::string_view kWarningWithoutMsg = "kes-warning without msg";
inline constexpr std::string_view kErrorPrefix = "kes-error: ";

}  // namespace kesp::check::messages
