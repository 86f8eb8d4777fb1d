// SPDX-License-Identifier: MIT
// The fixed texts of kesp-check: its usage, its notes and the warnings of
// its own checks. kesp's messages are quoted as kesp gives them.
#pragma once

#include <string_view>

namespace kesp::check::messages {

// Holds wording as views over string literals, which last for the whole run, so a view taken from
// here never dangles. Many sentences are cut into pieces that code joins around a key, name or
// count, so the spaces, quotes and punctuation at the ends of a piece are part of the seam and
// must fit its neighbours. The layout checks wrap a piece in std::string before adding to it,
// since two string views have no common `+`, and the finding then owns the joined text.
inline constexpr std::string_view kUsage =
    "kesp-check [OPTION]... SOURCE.yaml [TRANSFORM.kes]\n"
    "kesp-check [OPTION]... -volp SOURCE.yaml\n"
    "kesp-check --version | --help\n"
    "  --no-warn CLASS     leave out the warnings of CLASS; again for another class\n"
    "  --max-per-class N   show at most N warnings of one class (20; 0: all)\n"
    "  --format FORMAT     gnu (FILE:LINE:COLUMN: ..., the default), json or sarif\n";

// Notes after a failure while running.
inline constexpr std::string_view kWhileWalking = "while walking this source node";
// Ends inside an open quote: whatever is joined after the key has to close it.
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
// The call that runs goes between this piece and the next, which starts with the closing quote.
inline constexpr std::string_view kSecondCall = "a second call in one hash: only '";
inline constexpr std::string_view kSecondCallEnd =
    "' runs; give each call a list item of its own";
inline constexpr std::string_view kBranchIsHash =
    "is a hash, so it runs at once, whatever the condition (a recursion never ends); "
    "write it as a list: each step a '- ' item";
inline constexpr std::string_view kUnmatchedEntry = "matches no key of the source hashes it walks";
// A key written more than once in one hash; "twice" or "N times" between.
inline constexpr std::string_view kKeyWritten = " is written ";
inline constexpr std::string_view kKeyKeptLast = " in this hash: kesp keeps only the last one";
inline constexpr std::string_view kMethodDefined = "the method ";
inline constexpr std::string_view kMethodDefinedAs = " is defined ";
inline constexpr std::string_view kMethodKeptLast =
    ": kesp keeps only the last definition, so the first never runs";
// For three or more definitions; the wording for two names only the first as lost, which would
// leave the middle ones unmentioned.
inline constexpr std::string_view kMethodKeptLastOfMany =
    ": kesp keeps only the last definition, so the others never run";
inline constexpr std::string_view kFirstOccurrence = "the first ";
inline constexpr std::string_view kFirstOccurrenceEnd = " is here";
// An argument that a built-in does not take.
inline constexpr std::string_view kNotAnArgument = " is not an argument of the built-in ";
inline constexpr std::string_view kWhichTakes = ", which takes ";
// This ending and the next both start with "; " and are alternatives: one for an argument that has
// no effect, the other for one whose value is still run.
inline constexpr std::string_view kArgumentIgnored = "; kesp ignores it";
inline constexpr std::string_view kArgumentRunAnyway =
    "; kesp runs it all the same, before the call, and drops its result";
// Records whose keys differ from those walked with them.
inline constexpr std::string_view kRecordLacks = "this record lacks ";
inline constexpr std::string_view kRecordsHave = " other records walked with it have";
inline constexpr std::string_view kRecordFirstWith = "the first record with ";
inline constexpr std::string_view kRecordKeyAlone = "is in no other record walked with it";
// Opens a parenthesis that kRecordOrderEnd closes, so the two belong together around the order
// shown.
inline constexpr std::string_view kRecordOrder =
    "this record's keys come in another order than the other records' (";
inline constexpr std::string_view kRecordOrderEnd = "), and they are written into one line";
inline constexpr std::string_view kRecordOrderNote = "the order of the other records";

// Lines that kesp reads at another level than their indentation shows.
inline constexpr std::string_view kEmptyKeyEntry =
    "kesp reads this '- ' item as an entry with the empty key: ";
// Chosen by emptyKeyReason when the line above is a bare key of equal width. With "items:" and "-
// a" both indented by two spaces, the text names 'items' here and again after the second piece,
// where the code adds the final quote.
inline constexpr std::string_view kEmptyKeyBesideKey = "it stands at the indentation of '";
inline constexpr std::string_view kEmptyKeyBesideKeyFix =
    "' above, so that key is empty and the item is none of its; indent the items under '";
// Needs a tab above, none on this line, and a greater width above: one tab measures 256 and eight
// spaces 8, so lines that look level in an editor are not. It is tested before kEmptyKeyShallow,
// which would otherwise claim a '- ' line above and hide the tab as the cause.
inline constexpr std::string_view kEmptyKeyAfterTab =
    "the line above is indented with a tab, which kesp counts as 256 columns, so this line is "
    "no sibling of it but an entry of the hash around; indent with spaces";
// For example, an item above at width 4 and this one at width 2.
inline constexpr std::string_view kEmptyKeyShallow =
    "it is less indented than the item above, so kesp reads it one level out, among the keys of "
    "a hash; indent it like the items above";
// Reached only when no comparison with the line above gave a reason, or when there is no such
// line. A tab moves to the next multiple of 256, so two spaces and a tab also measure 256, and a
// second tab gives 512.
inline constexpr std::string_view kEmptyKeyTab =
    "it is indented with a tab, which kesp counts as 256 columns, as deep as the keys of a hash "
    "there; indent with spaces";
// The fallback of emptyKeyReason, so it must hold without naming a cause in the lines above.
inline constexpr std::string_view kEmptyKeyAmongKeys =
    "it stands among the keys of a hash; indent it under a key, or write it as 'key: value'";
// The key named is the first present in the order of kWalkKeys, and it appears twice, as the
// following piece ends in an open quote too. lintStrayItems keeps silent if a transform hash under
// one of those keys lacks its own kes-item, leaving that case to the run.
inline constexpr std::string_view kItemOneLevelOut = "this kes-item stands one level out, beside '";
inline constexpr std::string_view kItemOneLevelOutFix =
    "' instead of under it, where kesp does not read it; indent it under '";
inline constexpr std::string_view kArgumentBeside = " is written beside its call ";
inline constexpr std::string_view kArgumentBesideFix =
    " instead of under it, so it is no argument of it; indent it under the call";
// argumentAfterCall recognises this case by the text before the next item's value: for the name
// "msg" it must be exactly "msg:" once trailing spaces are removed.
inline constexpr std::string_view kArgumentAsItem =
    " stands at the indentation of the '- ' item that holds its call ";
inline constexpr std::string_view kArgumentAsItemFix =
    ", so kesp reads it as the next item, its key dropped; indent it under the call";
inline constexpr std::string_view kTabAfterDash =
    "is text: a tab after the '-' makes the rest of the line text, not a list item with a call; "
    "write a space in place of the tab";
inline constexpr std::string_view kTabAfterColon =
    "is text: a tab after the ':' makes the rest of the line text, not a call; write a space in "
    "place of the tab";

// A transform hash that meets text, where it walks lists or hashes.
inline constexpr std::string_view kEmptySource =
    "the source document is empty, which kesp reads as one empty text; ";
inline constexpr std::string_view kSourceIsText = "this source value is text; ";
inline constexpr std::string_view kTransformHandlesOnly =
    "the transform hash that meets it handles only ";
inline constexpr std::string_view kTransformHandlesNoText =
    "the transform hash that meets it has no kes-scalar";
inline constexpr std::string_view kAddScalar = ": add kes-scalar";
inline constexpr std::string_view kOrFillTheSource = ", or give the source its data";
// A list or hash where a call takes text; the tree's own message names an
// operation of the tree, the ending it has for every such operation.
inline constexpr std::string_view kInternalNotAScalar = " on a node that is not a scalar";
inline constexpr std::string_view kNotAScalar = "a list or hash where text was meant.";
inline constexpr std::string_view kNotAScalarFix = "give a text or a call";

// kes-warning and kes-error as kesp-check shows them.
inline constexpr std::string_view kWarningWithoutMsg = "kes-warning without msg";
inline constexpr std::string_view kErrorPrefix = "kes-error: ";

}  // namespace kesp::check::messages
