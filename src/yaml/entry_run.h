// SPDX-License-Identifier: MIT
// The entry run: the loader's shortcut past the token stream for a hash's
// simple entry lines and a list's records made of them, which make up most
// of a document.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

#include "yaml/byte_scan.h"
#include "yaml/scan_parts.h"
#include "yaml/scanner.h"

namespace kesp {

// The rule: each entry line is a Scalar token (scannerNext), and the loader
// keeps a Scalar token in a hash as the child under its key. The scanner
// reads a token's line and then finds the next content line and closes the
// levels it leaves, so after a token it stands at that line with no
// EndBlock owed, or owes the EndBlocks of the levels left. A list's item
// "- NAME:" is a BeginHash token whose level is two columns deeper than
// the list's; the record's entries follow, and the first line no deeper
// than the list closes it with an EndBlock.
//
// The shortcut: from there, while the next line is an entry "NAME: VALUE"
// (a name, a colon, one space, then a one-line value that is neither empty,
// nor a block, nor one that may open a compact hash) followed by a line
// indented by spaces only, hand the sink what the loader would make of the
// tokens, and leave the scanner where those tokens leave it. At the first
// line it does not fully understand it reads nothing more, so the token
// stream reads that line as it would have, and every failure, and where it
// stops, is the token stream's. Model test: EntryRun.*
// (tests/yaml/entry_run_test.cpp).

namespace entry_run {

/// An entry line as the scanner reads it, and the next content line.
struct Line {
  const char* keyEnd;
  const char* value;
  const char* valueEnd;
  bool quoted;
  const char* content;  // the next line's content
  std::int32_t w;       // the next line's indentation
};

// Bytes that may not begin a value (bit 1) or a content line (bit 2).
struct Starts {
  unsigned char table[256];
  constexpr Starts() : table() {
    for (const unsigned char c : {' ', '\r', '\n', '|'}) table[c] |= 1;
    for (const unsigned char c : {'\t', '\r', '\n', '#'}) table[c] |= 2;
  }
};
inline constexpr Starts kStarts;

/// Reads the entry line at p; false, reading nothing, unless it is a simple
/// entry followed by a content line indented by spaces only.
inline bool readLine(const char* p, const char* end, Line& line) {
  // "-" begins a list item, never a name.
  if (p == end || *p == '-') return false;
  const char* const keyEnd = scan::endOfName(p, end);
  if (keyEnd == p || end - keyEnd < 3 || keyEnd[0] != ':' || keyEnd[1] != ' ') return false;
  const char* const value = keyEnd + 2;
  if (kStarts.table[static_cast<unsigned char>(*value)] & 1) return false;  // empty, a block
  const byte_scan::ValueEnd found = byte_scan::findValueEnd(value, end);
  if (found.colon) return false;  // perhaps a compact hash
  // found.at is a line break, or the input's end.
  const char* next = found.at;
  if (next < end) {
    if (*next == '\r' && next + 1 < end && next[1] == '\n') ++next;
    ++next;
  }
  // The next content line, after spaces only; anything else (blank and
  // comment lines, tabs, the input's end) is the token stream's to read.
  const char* const content = scan::skipSpaceRun(next, end);
  if (content == end || (kStarts.table[static_cast<unsigned char>(*content)] & 2)) return false;
  line = {keyEnd,   value,
          found.at, found.quoted,
          content,  static_cast<std::int32_t>(content - next)};  // below the 32-bit length
  return true;
}

inline void moveTo(Yaml_Scanner& s, const char* p, const char* end) {
  s.cursor = p;
  s.remaining = static_cast<std::int32_t>(end - p);
}

}  // namespace entry_run

/// Reads the run of entry lines at the cursor into sink(key, value, plain),
/// as the Scalar tokens they are; call it where the innermost open block
/// is a hash and the scanner owes no EndBlock (state InBody). Nothing is
/// read when the next line is no such entry. Returns whether a line was.
template <class Sink>
inline bool readEntryRun(Yaml_Scanner& s, Sink&& sink) {
  if (s.state != InBody || s.stackCount <= 0) return false;
  const char* const start = s.cursor;
  const char* p = start;
  const char* const end = p + s.remaining;
  const std::int32_t level = s.stack[s.stackCount - 1];
  entry_run::Line line;
  while (entry_run::readLine(p, end, line) && line.w <= level) {  // deeper: a failure
    sink(std::string_view(p, std::size_t(line.keyEnd - p)),
         std::string_view(line.value, std::size_t(line.valueEnd - line.value)), !line.quoted);
    p = line.content;
    if (line.w < level) {
      entry_run::moveTo(s, p, end);
      scan::closeLevels(s, line.w);  // cannot fail: w is within the innermost level
      return true;
    }
  }
  entry_run::moveTo(s, p, end);
  return p != start;
}

/// Reads the run of records at the cursor, "- NAME: VALUE" and the entries
/// below it, into records: entry(key, value, plain) for each entry and
/// close() after a record's last; call it where the innermost open block
/// is a list and the scanner owes no EndBlock. A record with a line it
/// does not understand is left open where its BeginHash and the entries
/// read so far leave it: the record's level pushed, and records.open().
/// Returns whether an entry was read.
template <class Records>
inline bool readRecordRun(Yaml_Scanner& s, Records& records) {
  if (s.state != InBody || s.stackCount <= 0) return false;
  // Where the record's level could not be pushed, the token stream fails.
  if (s.stackCount >= s.stackCapacity) return false;
  const std::int32_t level = s.stack[s.stackCount - 1];
  if (level > std::numeric_limits<std::int32_t>::max() - 2) return false;
  const std::int32_t inner = level + 2;
  const char* const start = s.cursor;
  const char* p = start;
  const char* const end = p + s.remaining;
  entry_run::Line line;
  for (;;) {
    // "- NAME:" opens the record, as the scanner's record start reads it.
    if (end - p < 3 || p[0] != '-' || p[1] != ' ' || p[2] == ' ' || p[2] == '-') break;
    const char* const name = p + 2;
    const char* const nameEnd = scan::endOfName(name, end);
    if (nameEnd == name || nameEnd == end || *nameEnd != ':') break;
    records.begin();
    const char* q = name;
    for (;;) {
      if (!entry_run::readLine(q, end, line) || line.w > inner) {
        // The token stream goes on inside the record, at q.
        s.stack[s.stackCount++] = inner;
        entry_run::moveTo(s, q, end);
        records.open();
        return q != name || p != start;
      }
      records.entry(std::string_view(q, std::size_t(line.keyEnd - q)),
                    std::string_view(line.value, std::size_t(line.valueEnd - line.value)),
                    !line.quoted);
      q = line.content;
      // A shallower line closes the record (and, when it is shallower than
      // the list, more); one between the two is read next as the list's.
      if (line.w != inner) break;
    }
    records.close();
    p = q;
    if (line.w < level) {
      entry_run::moveTo(s, p, end);
      scan::closeLevels(s, line.w);  // cannot fail: w is within the list's level
      return true;
    }
  }
  entry_run::moveTo(s, p, end);
  return p != start;
}

}  // namespace kesp
