// SPDX-License-Identifier: MIT
// The first line break or colon of a value, and whether a quote mark comes
// before it, found sixteen bytes a step: SSE2 on x86-64 (its baseline),
// elsewhere one byte at a time, chosen when compiling.
#pragma once

#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kesp::byte_scan {

/// What the search for a value's end saw. It stops at a colon too, where
/// the value may open a compact hash: a search to the line's end first
/// would pass the whole line for every level of a line of compact keys.
struct ValueEnd {
  const char* at;  // the first CR, LF or ":", or the input's end
  bool quoted;     // a "'", '"' or backslash before it: the value is not plain
  bool colon;      // at is a ":"
};

// ---- The rule --------------------------------------------------------------

/// The search from p on, one byte at a time.
inline ValueEnd findValueEndBytewise(const char* p, const char* end) {
  ValueEnd found{end, false, false};
  for (; p < end; ++p) {
    const char c = *p;
    if (c == '\n' || c == '\r' || c == ':') {
      found.at = p;
      found.colon = c == ':';
      break;
    }
    if (c == '\'' || c == '"' || c == '\\') found.quoted = true;
  }
  return found;
}

// ---- The shortcut ------------------------------------------------------------

#if defined(__SSE2__)
/// findValueEndBytewise sixteen bytes a step, so most values take one.
inline ValueEnd findValueEndVector(const char* p, const char* end) {
  const auto equal = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
  const auto mask = [](__m128i bytes) { return static_cast<unsigned>(_mm_movemask_epi8(bytes)); };
  bool quoted = false;
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned stops =
        mask(_mm_or_si128(_mm_or_si128(equal(v, '\n'), equal(v, '\r')), equal(v, ':')));
    const unsigned quotes =
        mask(_mm_or_si128(_mm_or_si128(equal(v, '\''), equal(v, '"')), equal(v, '\\')));
    if (stops) {
      const int at = std::countr_zero(stops);
      return {p + at, quoted || (quotes & ((1u << at) - 1)) != 0, p[at] == ':'};
    }
    quoted = quoted || quotes != 0;
    p += 16;
  }
  ValueEnd rest = findValueEndBytewise(p, end);
  rest.quoted = rest.quoted || quoted;
  return rest;
}
#endif

/// The first CR, LF or ":" at or after p (or end), and what comes before it.
inline ValueEnd findValueEnd(const char* p, const char* end) {
#if defined(__SSE2__)
  return findValueEndVector(p, end);
#else
  return findValueEndBytewise(p, end);
#endif
}

}  // namespace kesp::byte_scan
