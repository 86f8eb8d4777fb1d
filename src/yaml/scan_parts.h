// SPDX-License-Identifier: MIT
// The scanner's byte searches and its closing of levels, shared by the
// scanner and the entry-run shortcut of the loader (yaml/entry_run.h), so
// that both read a line by the same code.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "yaml/scanner.h"

namespace kesp::scan {

// ---- word-at-a-time search ---------------------------------------------
// Deep indentation and long values make long runs of one kind of byte;
// these helpers pass them eight bytes a step.

inline constexpr bool kWordScan = std::endian::native == std::endian::little;
inline constexpr std::uint64_t kOnes = 0x0101010101010101ull;
inline constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;

inline std::uint64_t loadWord(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

/// The high bit of every byte of w that is zero, and no other bit.
inline std::uint64_t zeroBytes(std::uint64_t w) { return ~(((w & kLow7) + kLow7) | w | kLow7); }

/// The first byte at or after p that is not a space, or end.
inline const char* skipSpaceRun(const char* p, const char* end) {
  if constexpr (kWordScan) {
    while (end - p >= 8) {
      const std::uint64_t other = loadWord(p) ^ (kOnes * ' ');
      if (other) return p + std::countr_zero(other) / 8;
      p += 8;
    }
  }
  while (p < end && *p == ' ') ++p;
  return p;
}

// ---- character classes -------------------------------------------------

constexpr bool isNameChar(unsigned char b) {
  if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')) return true;
  return b == '_' || b == '*' || b == '+' || b == '@' || b == '-' || b >= 0x80;
}

struct NameChars {
  bool table[256];
  constexpr NameChars() : table() {
    for (int b = 0; b < 256; ++b) table[b] = isNameChar(static_cast<unsigned char>(b));
  }
};
inline constexpr NameChars kNameChars;

/// The first byte at or after p that is not a name character, or end. Four
/// bytes a step with one bounds check: names are short, so a vector step
/// costs more than it saves.
inline const char* endOfName(const char* p, const char* end) {
  const bool* const name = kNameChars.table;
  while (end - p >= 4) {
    if (!name[static_cast<unsigned char>(p[0])]) return p;
    if (!name[static_cast<unsigned char>(p[1])]) return p + 1;
    if (!name[static_cast<unsigned char>(p[2])]) return p + 2;
    if (!name[static_cast<unsigned char>(p[3])]) return p + 3;
    p += 4;
  }
  while (p < end && name[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

// ---- levels --------------------------------------------------------------

/// The next content line measures w (its indentation already consumed, the
/// cursor at its content): owe one EndBlock for every open level deeper
/// than w. False when w is deeper than the innermost level.
inline bool closeLevels(Yaml_Scanner& s, std::int32_t w) {
  if (s.remaining <= 0) {
    s.state = AtEnd;  // the open levels close one per request from here
    return true;
  }
  if (w > s.stack[s.stackCount - 1]) return false;
  s.state = InBody;
  while (s.stack[s.stackCount - 1] > w) {
    --s.stackCount;
    ++s.state;
  }
  return true;
}

}  // namespace kesp::scan
