// SPDX-License-Identifier: MIT
// The entry run: the loader's shortcut past the token stream for a hash's
// simple entry lines, which make up most of a document.
#pragma once

#include <cstdint>
#include <string_view>

#include "yaml/byte_scan.h"
#include "yaml/scan_parts.h"
#include "yaml/scanner.h"

namespace kesp {

// The rule: each entry line is a Scalar token (scannerNext), and the loader
// keeps a Scalar token in a hash as the child under its key. The scanner
// reads a token's line and then finds the next content line and closes the
// levels it leaves, so after a Scalar token it stands at that line with no
// EndBlock owed, or owes the EndBlocks of the levels left.
//
// The shortcut: from there, while the next line is an entry "NAME: VALUE"
// (a name, a colon, one space, then a one-line value that is neither empty,
// nor a block, nor one that may open a compact hash) followed by a line
// indented by spaces only and no deeper than the hash, hand sink(key,
// value, plain) what the loader would make of its Scalar token, and leave
// the scanner where that token leaves it. At the first line it does not
// fully understand it reads nothing more, so the token stream reads that
// line as it would have, and every failure, and where it stops, is the
// token stream's. Model test: EntryRun.* (tests/yaml/entry_run_test.cpp).

/// Reads the run of entry lines at the cursor into sink, as the Scalar
/// tokens they are; call it where the scanner owes no EndBlock (state
/// InBody). Nothing is read when the next line is no such entry.
template <class Sink>
inline void readEntryRun(Yaml_Scanner& s, Sink&& sink) {
  if (s.state != InBody || s.stackCount <= 0) return;
  const char* p = s.cursor;
  const char* const end = p + s.remaining;
  const std::int32_t level = s.stack[s.stackCount - 1];
  for (;;) {
    // "-" begins a list item, never a name.
    if (p == end || *p == '-') break;
    const char* const keyEnd = scan::endOfName(p, end);
    if (keyEnd == p || end - keyEnd < 3 || keyEnd[0] != ':' || keyEnd[1] != ' ') break;
    const char* const value = keyEnd + 2;
    const char first = *value;
    if (first == ' ' || first == '\r' || first == '\n' || first == '|') break;
    const byte_scan::ValueEnd found = byte_scan::findValueEnd(value, end);
    if (found.colon) break;  // perhaps a compact hash
    const char* next = found.at;
    if (next < end && *next == '\r') ++next;
    if (next < end && *next == '\n') ++next;
    // The next content line, after spaces only; anything else (blank and
    // comment lines, tabs, the input's end) is the token stream's to read.
    const char* const content = scan::skipSpaceRun(next, end);
    if (content == end) break;
    const char c = *content;
    if (c == '\t' || c == '\r' || c == '\n' || c == '#') break;
    const auto w = static_cast<std::int32_t>(content - next);  // below the 32-bit length
    if (w > level) break;  // a failure, the token stream's to report
    sink(std::string_view(p, std::size_t(keyEnd - p)),
         std::string_view(value, std::size_t(found.at - value)), !found.quoted);
    p = content;
    if (w < level) {
      s.cursor = p;
      s.remaining = static_cast<std::int32_t>(end - p);
      scan::closeLevels(s, w);  // cannot fail: w is within the innermost level
      return;
    }
  }
  s.cursor = p;
  s.remaining = static_cast<std::int32_t>(end - p);
}

}  // namespace kesp
