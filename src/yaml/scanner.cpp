// SPDX-License-Identifier: MIT
// Yaml_Scanner: one pass over the input, one token per request. The input is
// a view with no terminating NUL, so every read is checked against the
// remaining count first. Counts and widths are signed 32-bit; anything that
// would not fit fails instead of wrapping.
#include "yaml/scanner.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory_resource>
#include <new>
#include <string_view>

#include "yaml/byte_scan.h"
#include "yaml/scan_parts.h"
#include "yaml/token.h"

namespace kesp {
namespace {

constexpr std::int32_t kInitialStackCapacity = 16;
constexpr std::int64_t kMaxCount = std::numeric_limits<std::int32_t>::max();

using scan::closeLevels;
using scan::endOfName;
using scan::kOnes;
using scan::kWordScan;
using scan::loadWord;
using scan::skipSpaceRun;
using scan::zeroBytes;

// ---- cursor ------------------------------------------------------------

bool atEnd(const Yaml_Scanner& s) { return s.remaining <= 0; }

bool at(const Yaml_Scanner& s, char c) { return s.remaining > 0 && *s.cursor == c; }

const char* endOf(const Yaml_Scanner& s) { return s.cursor + s.remaining; }

void advance(Yaml_Scanner& s, std::int32_t n = 1) {
  s.cursor += n;
  s.remaining -= n;
}

// Moves the cursor to p, which lies between the text's start and its end.
void moveTo(Yaml_Scanner& s, const char* p) {
  const char* end = endOf(s);
  s.cursor = p;
  s.remaining = static_cast<std::int32_t>(end - p);
}

std::string_view span(const char* from, const char* to) {
  return {from, static_cast<std::size_t>(to - from)};
}

// The first CR or LF at or after p, or end.
const char* findLineBreak(const char* p, const char* end) {
  if constexpr (kWordScan) {
    while (end - p >= 8) {
      const std::uint64_t w = loadWord(p);
      const std::uint64_t hits = zeroBytes(w ^ (kOnes * '\n')) | zeroBytes(w ^ (kOnes * '\r'));
      if (hits) return p + std::countr_zero(hits) / 8;
      p += 8;
    }
  }
  while (p < end && *p != '\n' && *p != '\r') ++p;
  return p;
}

// ---- names ----------------------------------------------------------------

// Length of the name that starts at p (0 when none does); "-" cannot begin one.
std::size_t nameLength(const char* p, const char* end) {
  if (p == end || *p == '-') return 0;
  return static_cast<std::size_t>(endOfName(p, end) - p);
}

// skipSpaceRun for the one or two spaces around a colon.
const char* skipShortSpaceRun(const char* p, const char* end) {
  if (p < end && *p == ' ') ++p;
  return p < end && *p == ' ' ? skipSpaceRun(p, end) : p;
}

std::string_view readName(Yaml_Scanner& s) {
  const std::size_t n = nameLength(s.cursor, endOf(s));
  std::string_view name(s.cursor, n);
  advance(s, static_cast<std::int32_t>(n));
  return name;
}

void skipSpaces(Yaml_Scanner& s) {
  while (at(s, ' ')) advance(s);
}

// CR LF, LF or CR; LF followed by CR is two breaks.
bool matchLineBreak(Yaml_Scanner& s) {
  bool matched = false;
  if (at(s, '\r')) {
    advance(s);
    matched = true;
  }
  if (at(s, '\n')) {
    advance(s);
    matched = true;
  }
  return matched;
}

// Passes blank and comment lines and leaves the cursor at the start of the
// next content line (before its indentation), or at the end of the input.
// Returns the span passed over.
std::string_view skipBlankLines(Yaml_Scanner& s) {
  const char* const start = s.cursor;
  const char* const end = endOf(s);
  const char* restart = start;
  for (const char* p = start; p < end;) {
    const char c = *p;
    if (c == ' ') {
      p = skipSpaceRun(p, end);
    } else if (c == '\t') {
      ++p;
    } else if (c == '\r' || c == '\n') {
      restart = ++p;
    } else if (c == '#') {
      p = findLineBreak(p, end);  // the comment runs to the line's end
    } else {
      moveTo(s, restart);
      return span(start, restart);
    }
  }
  moveTo(s, end);
  return span(start, end);
}

// Consumes the blanks at the cursor and measures them: a space adds 1, a tab
// moves to the next multiple of 256. Fails once the width leaves 32 bits.
bool measureIndent(Yaml_Scanner& s, std::int32_t& width) {
  const char* p = s.cursor;
  const char* const end = endOf(s);
  std::int64_t w = 0;
  while (p < end) {
    if (*p == ' ') {
      const char* q = skipSpaceRun(p, end);
      w += q - p;
      p = q;
    } else if (*p == '\t') {
      w = (w & ~std::int64_t{0xFF}) + 256;
      ++p;
    } else {
      break;
    }
    if (w > kMaxCount) return false;
  }
  moveTo(s, p);
  width = static_cast<std::int32_t>(w);
  return true;
}

// ---- indentation stack -------------------------------------------------

// Doubles the stack's room; false when it cannot grow.
[[gnu::noinline]] bool growStack(Yaml_Scanner& s) {
  if (s.stackCapacity > std::numeric_limits<std::int32_t>::max() / 2) return false;
  const std::int32_t capacity = s.stackCapacity * 2;
  std::int32_t* grown = nullptr;
  try {
    grown = static_cast<std::int32_t*>(s.storage->allocate(
        static_cast<std::size_t>(capacity) * sizeof(std::int32_t), alignof(std::int32_t)));
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::memcpy(grown, s.stack, static_cast<std::size_t>(s.stackCount) * sizeof(std::int32_t));
  s.storage->deallocate(s.stack, static_cast<std::size_t>(s.stackCapacity) * sizeof(std::int32_t),
                        alignof(std::int32_t));
  s.stack = grown;
  s.stackCapacity = capacity;
  return true;
}

// A level is pushed for every nested block, so the common case, room to
// spare, is kept small enough to inline.
inline bool pushLevel(Yaml_Scanner& s, std::int64_t level) {
  if (level > kMaxCount || !s.storage) return false;
  if (s.stackCount == s.stackCapacity && !growStack(s)) return false;
  s.stack[s.stackCount++] = static_cast<std::int32_t>(level);
  return true;
}

// ---- tokens ------------------------------------------------------------

void setToken(Yaml_Scanner& s, Yaml_TokenKind kind, std::string_view key = {},
              std::string_view value = {}, std::string_view skipped = {}, bool plain = false) {
  s.token.key = key;
  s.token.value = value;
  s.token.skipped = skipped;
  s.token.kind = kind;
  s.token.plain = plain;
}

// Passes blank and comment lines (their span is skipped) and measures the
// indentation of the next content line, as skipBlankLines and measureIndent
// do. Most lines follow the one before at once, indented by spaces only:
// those take one look.
bool nextContentLine(Yaml_Scanner& s, std::string_view& skipped, std::int32_t& w) {
  const char* const start = s.cursor;
  const char* const end = endOf(s);
  const char* const content = skipSpaceRun(start, end);
  if (content < end) {
    const char c = *content;
    if (c != '\t' && c != '\r' && c != '\n' && c != '#') {
      skipped = std::string_view(start, 0);
      moveTo(s, content);
      w = static_cast<std::int32_t>(content - start);  // below the input's 32-bit length
      return true;
    }
  }
  skipped = skipBlankLines(s);
  return measureIndent(s, w);
}

// After a value: blank and comment lines become the token's skipped text,
// then the next content line decides which levels close.
bool finishValue(Yaml_Scanner& s) {
  std::int32_t w = 0;
  if (!nextContentLine(s, s.token.skipped, w)) return false;
  return closeLevels(s, w);
}

// "|" and its line break are consumed; the block runs while lines are
// indented at least as deep as its first one.
bool scanBlockLiteral(Yaml_Scanner& s, std::string_view key, std::int32_t level) {
  const char* const start = s.cursor;
  std::int32_t blockLevel = 0;
  if (!measureIndent(s, blockLevel)) return false;
  if (blockLevel <= level) return false;
  while (!atEnd(s)) {
    moveTo(s, findLineBreak(s.cursor, endOf(s)));
    if (atEnd(s)) break;
    matchLineBreak(s);
    const char* const lineStart = s.cursor;
    std::int32_t w = 0;
    if (!measureIndent(s, w)) return false;
    if (w < blockLevel) {
      moveTo(s, lineStart);
      break;
    }
  }
  setToken(s, Scalar, key, span(start, s.cursor));
  return finishValue(s);
}

// The cursor stands at a line's content (or at a compact entry's name).
bool scanLine(Yaml_Scanner& s) {
  if (s.stackCount <= 0) return false;
  const std::int32_t level = s.stack[s.stackCount - 1];
  const char* const lineStart = s.cursor;

  // A list item's key is empty but still marks its dash, and an empty value
  // marks where it would stand, so that every node has a place in the text.
  // The common lines (an entry or item with a one-line value) are read in
  // one pass through plain pointers, and the cursor set where the reading
  // stops: on a failure, where the byte-by-byte reading would stop.
  const char* const end = endOf(s);
  const char* p = lineStart;
  std::string_view key;
  if (p < end && *p == '-') {
    key = std::string_view(p, 0);
    ++p;
  } else {
    const char* const nameEnd = endOfName(p, end);
    if (nameEnd == p) return false;
    key = span(p, nameEnd);
    p = skipShortSpaceRun(nameEnd, end);
    if (p == end || *p != ':') {
      moveTo(s, p);
      return false;
    }
    ++p;
  }
  p = skipShortSpaceRun(p, end);
  const char* const valueStart = p;

  if (p < end && (*p == '\r' || *p == '\n')) {
    // Nothing after the key or dash: a nested block if the next content line
    // is deeper, otherwise an empty scalar.
    moveTo(s, p);
    matchLineBreak(s);
    std::string_view skipped;
    std::int32_t w = 0;
    if (!nextContentLine(s, skipped, w)) return false;
    if (w > level) {
      if (!pushLevel(s, w)) return false;
      setToken(s, at(s, '-') ? BeginList : BeginHash, key, {}, skipped);
      return true;
    }
    setToken(s, Scalar, key, std::string_view(valueStart, 0), skipped, true);
    return closeLevels(s, w);
  }

  if (p < end && *p == '|') {
    moveTo(s, p + 1);
    skipSpaces(s);
    if (!matchLineBreak(s)) return false;
    return scanBlockLiteral(s, key, level);
  }

  // Does the value begin with a name, spaces and ":"? Then it is a compact
  // nested hash, whose level is the column of the nested name counted from
  // the enclosing level. Names and spaces hold no line break, so a value
  // with no ":" before its line's end is none: most values, which then
  // take one search.
  byte_scan::ValueEnd found = byte_scan::findValueEnd(p, end);
  if (found.colon) {
    const char* const probed = *p == '-' ? p : endOfName(p, end);
    if (probed != p) {
      const char* const colon = skipShortSpaceRun(probed, end);
      if (colon < end && *colon == ':') {
        moveTo(s, p);
        if (!pushLevel(s, std::int64_t{level} + (p - lineStart))) return false;
        setToken(s, BeginHash, key);
        return true;
      }
    }
    // A scalar after all: on to the line's end.
    bool quoted = found.quoted;
    while (found.colon) {
      found = byte_scan::findValueEnd(found.at + 1, end);
      quoted = quoted || found.quoted;
    }
    found.quoted = quoted;
  }

  // A scalar to the line's end.
  p = found.at;
  setToken(s, Scalar, key, span(valueStart, p), {}, !found.quoted);
  if (p < end && *p == '\r') ++p;
  if (p < end && *p == '\n') ++p;
  moveTo(s, p);
  return finishValue(s);
}

// ---- the common entry line -------------------------------------------------
// The rule is scanLine's. Most lines of a document are entries "NAME: VALUE"
// with a one-line value, followed by a line indented by spaces only: this
// reads those with fewer looks, and leaves every other line to scanLine,
// which it does by reading nothing. Room for a whole short line past the
// cursor lets it look at the bytes after the name without checking for
// the input's end first.
enum class Entry { Read, Failed, Unread };

constexpr std::ptrdiff_t kEntryRoom = 64;

// "- NAME:", the first entry of a record in a list, opens the compact hash
// of that record.
Entry scanRecordStart(Yaml_Scanner& s) {
  const char* const p = s.cursor;
  const char* const end = endOf(s);
  const char* const name = p + 2;
  if (p[1] != ' ' || *name == ' ' || *name == '-') return Entry::Unread;
  const char* const nameEnd = endOfName(name, end);
  if (nameEnd == name || nameEnd == end || *nameEnd != ':') return Entry::Unread;
  moveTo(s, name);
  if (!pushLevel(s, std::int64_t{s.stack[s.stackCount - 1]} + 2)) return Entry::Failed;
  setToken(s, BeginHash, std::string_view(p, 0));
  return Entry::Read;
}

// "NAME: NAME:", a value that opens a compact hash, as scanLine reads it;
// any other value with a colon is left to scanLine.
Entry scanCompactValue(Yaml_Scanner& s, const char* key, const char* keyEnd, const char* value) {
  const char* const end = endOf(s);
  if (*value == '-') return Entry::Unread;
  const char* const probed = endOfName(value, end);
  if (probed == value) return Entry::Unread;
  const char* const colon = skipShortSpaceRun(probed, end);
  if (colon == end || *colon != ':') return Entry::Unread;
  moveTo(s, value);
  if (!pushLevel(s, std::int64_t{s.stack[s.stackCount - 1]} + (value - key))) return Entry::Failed;
  setToken(s, BeginHash, span(key, keyEnd));
  return Entry::Read;
}

Entry scanEntryLine(Yaml_Scanner& s) {
  const char* const p = s.cursor;
  const char* const end = endOf(s);
  if (end - p < kEntryRoom || s.stackCount <= 0) return Entry::Unread;
  if (*p == '-') return scanRecordStart(s);
  const char* const keyEnd = endOfName(p, end);
  // One space between the colon and a value that is neither a block nor empty.
  if (keyEnd == p || end - keyEnd < 3 || keyEnd[0] != ':' || keyEnd[1] != ' ') {
    return Entry::Unread;
  }
  const char* const value = keyEnd + 2;
  const char first = *value;
  if (first == ' ' || first == '\r' || first == '\n' || first == '|') return Entry::Unread;
  // A value with a colon may be a compact hash.
  const byte_scan::ValueEnd found = byte_scan::findValueEnd(value, end);
  if (found.colon) return scanCompactValue(s, p, keyEnd, value);
  const char* next = found.at;
  if (next < end && *next == '\r') ++next;
  if (next < end && *next == '\n') ++next;
  // The next line: content after spaces only.
  const char* const content = skipSpaceRun(next, end);
  if (content == end) return Entry::Unread;
  const char c = *content;
  if (c == '\t' || c == '\r' || c == '\n' || c == '#') return Entry::Unread;

  setToken(s, Scalar, span(p, keyEnd), span(value, found.at), std::string_view(next, 0),
           !found.quoted);
  moveTo(s, content);
  return closeLevels(s, static_cast<std::int32_t>(content - next)) ? Entry::Read : Entry::Failed;
}

// The body's first token.
bool scanStart(Yaml_Scanner& s) {
  const std::string_view skipped = skipBlankLines(s);
  if (atEnd(s)) {
    setToken(s, Scalar, {}, {}, skipped);  // an empty document is one empty scalar
    s.state = AtEnd;
    return true;
  }
  if (at(s, '|')) {
    advance(s);
    skipSpaces(s);
    if (!matchLineBreak(s)) return false;
    setToken(s, Scalar, {}, span(s.cursor, endOf(s)), skipped);
    moveTo(s, endOf(s));
    s.state = AtEnd;
    return true;
  }
  const Yaml_TokenKind kind = at(s, '-') ? BeginList : BeginHash;
  if (!pushLevel(s, 0)) return false;
  setToken(s, kind, {}, {}, skipped);
  s.state = InBody;
  return true;
}

}  // namespace

bool scannerInit(Yaml_Scanner& s, std::string_view text) {
  scannerRelease(s);
  s.token = Yaml_Token{};
  s.tag = {};
  s.cursor = text.data();
  s.remaining = 0;
  if (text.size() > static_cast<std::size_t>(kMaxCount)) return false;
  s.remaining = static_cast<std::int32_t>(text.size());

  // The stack's old arrays are dropped, not reused, when it grows: doubling
  // bounds the waste by the final size, and release frees all at once.
  s.storage = new (std::nothrow)
      std::pmr::monotonic_buffer_resource(kInitialStackCapacity * sizeof(std::int32_t),
                                          std::pmr::new_delete_resource());
  if (!s.storage) return false;
  try {
    s.stack = static_cast<std::int32_t*>(s.storage->allocate(
        kInitialStackCapacity * sizeof(std::int32_t), alignof(std::int32_t)));
  } catch (const std::bad_alloc&) {
    scannerRelease(s);
    return false;
  }
  s.stackCapacity = kInitialStackCapacity;
  s.stackCount = 0;
  s.state = AtStart;

  if (s.remaining >= 3 && std::memcmp(s.cursor, "\xEF\xBB\xBF", 3) == 0) advance(s, 3);
  if (s.remaining >= 3 && std::memcmp(s.cursor, "---", 3) == 0) {
    advance(s, 3);
    skipSpaces(s);
    if (at(s, '!')) {
      advance(s);
      skipSpaces(s);
      s.tag = readName(s);
      if (s.tag.empty()) return false;
      skipSpaces(s);
    }
    matchLineBreak(s);
    matchLineBreak(s);
  }
  return scannerNext(s);
}

bool scannerNext(Yaml_Scanner& s) {
  if (s.state > InBody) {
    setToken(s, EndBlock);
    --s.state;
    return true;
  }
  switch (s.state) {
    case AtEnd:
      if (s.stackCount > 0) {
        --s.stackCount;
        setToken(s, EndBlock);
      } else {
        setToken(s, End);
      }
      return true;
    case AtStart:
      return scanStart(s);
    case InBody: {
      const Entry entry = scanEntryLine(s);
      if (entry != Entry::Unread) return entry == Entry::Read;
      return scanLine(s);
    }
    default:
      s.token.kind = None;
      return false;
  }
}

bool scannerSkip(Yaml_Scanner& s) {
  if (s.token.kind != BeginHash && s.token.kind != BeginList) return scannerNext(s);
  // Counts open blocks instead of recursing: nesting depth is input-controlled.
  std::int64_t depth = 0;
  do {
    switch (s.token.kind) {
      case BeginHash:
      case BeginList: ++depth; break;
      case EndBlock: --depth; break;
      case Scalar: break;
      default: return false;  // the stream ended inside an open block
    }
    if (!scannerNext(s)) return false;
  } while (depth > 0);
  return true;
}

void scannerRelease(Yaml_Scanner& s) {
  delete s.storage;
  s.storage = nullptr;
  s.stack = nullptr;
  s.stackCapacity = 0;
  s.stackCount = 0;
  s.state = Uninitialised;
}

}  // namespace kesp
