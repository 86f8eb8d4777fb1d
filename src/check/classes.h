// SPDX-License-Identifier: MIT
// The classes of kesp-check's warnings: the short name each warning ends
// with, which --no-warn and "# kesp-check: ignore NAME" take.
#pragma once

#include <string_view>

namespace kesp::check::classes {

// Transforms and programs.
inline constexpr std::string_view kKesName = "kes-name";
// Reported for a scalar such as "@name" only if the name is callable or, in a template, starts
// with "kes-": "@Override" stays plain text unless the document has a key Override.
inline constexpr std::string_view kCallColon = "call-colon";
// Reported at each '@' key after the first in table order, so a hash with three calls gets two
// warnings, both naming the first.
inline constexpr std::string_view kTwoCalls = "two-calls";
// Checked for the "then" argument only, and not where the document defines its own "if".
inline constexpr std::string_view kBranchHash = "branch-hash";
inline constexpr std::string_view kUnmatchedEntry = "unmatched-entry";
inline constexpr std::string_view kKesWarning = "kes-warning";
inline constexpr std::string_view kRecordKeys = "record-keys";
// The warning sits at the second occurrence, however many follow; the note at the first carries no
// class.
inline constexpr std::string_view kRepeatedKey = "repeated-key";
// Held back where the document defines a method of the built-in's name at any depth, since that
// one may be the method called.
inline constexpr std::string_view kUnknownArgument = "unknown-argument";
inline constexpr std::string_view kIndentation = "indentation";
// Source documents: where kesp's reading and standard YAML's part.
inline constexpr std::string_view kComment = "comment";
inline constexpr std::string_view kNestedHash = "nested-hash";
inline constexpr std::string_view kYamlSyntax = "yaml-syntax";
inline constexpr std::string_view kQuoting = "quoting";
inline constexpr std::string_view kTab = "tab";
inline constexpr std::string_view kTrailingBlank = "trailing-blank";
inline constexpr std::string_view kBlockIndent = "block-indent";
inline constexpr std::string_view kListIndent = "list-indent";

struct Class {
  std::string_view name;
  std::string_view summary;  // one line, for --help and the docs
};

// isKnown searches this table alone, so a constant declared above without a row here would name a
// class that isKnown rejects.
inline constexpr Class kAll[] = {
    {kKesName, "a kes- key or call that is no reserved key or directive"},
    {kCallColon, "an '@' name without its colon: text or a variable, not a call"},
    {kTwoCalls, "two calls in one hash, of which one runs"},
    {kBranchHash, "a branch of if written as a hash, which runs at once"},
    {kUnmatchedEntry, "a per-key entry that no walked source key matches"},
    {kKesWarning, "a line the transform writes with kes-warning"},
    {kRecordKeys, "a record whose keys differ from its siblings' where the output shows it"},
    {kRepeatedKey, "a key written twice in one hash of a transform or program"},
    {kUnknownArgument, "an argument that a built-in does not take"},
    {kIndentation, "a line indented so that kesp reads it otherwise than it looks"},
    {kComment, "a comment after a key or value, which kesp keeps as text"},
    {kNestedHash, "': ' in a value, which kesp or YAML reads as a nested hash"},
    {kYamlSyntax, "a YAML construct that kesp reads as text"},
    {kQuoting, "quotes and escapes that kesp reads otherwise than YAML"},
    {kTab, "a tab in a value"},
    {kTrailingBlank, "blanks at the end of a value, which kesp keeps"},
    {kBlockIndent, "a '|' block, in a source written as standard YAML: kesp keeps its indentation"},
    {kListIndent, "'- ' items at their key's indentation"},
};

/// True when `name` is one of kAll's names.
constexpr bool isKnown(std::string_view name) {
  for (const Class& c : kAll) {
    // Exact, case-sensitive match: "tab" is found, "Tab" and "tabs" are not.
    if (c.name == name) return true;
  }
  return false;
}

}  // namespace kesp::check::classes
