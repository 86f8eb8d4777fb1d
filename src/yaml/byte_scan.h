// SPDX-License-Identifier: MIT
// Where a value's line ends, and whether a quote mark or a colon comes
// before the end, found sixteen bytes a step: SSE2 on x86-64 (its
// baseline), elsewhere one byte at a time, chosen when compiling.
#pragma once

#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kesp::byte_scan {

/// What the search for a value's end saw.
struct ValueEnd {
  const char* at;  // the first CR or LF, or the input's end
  bool quoted;     // a "'", '"' or backslash before it: the value is not plain
  bool colon;      // a ":" before it: the value may open a compact hash
};

// ---- The rule --------------------------------------------------------------

/// The value's end from p on, one byte at a time.
inline ValueEnd findValueEndBytewise(const char* p, const char* end) {
  ValueEnd found{end, false, false};
  for (; p < end; ++p) {
    const char c = *p;
    if (c == '\n' || c == '\r') {
      found.at = p;
      break;
    }
    if (c == '\'' || c == '"' || c == '\\') found.quoted = true;
    if (c == ':') found.colon = true;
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
  bool colon = false;
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned breaks = mask(_mm_or_si128(equal(v, '\n'), equal(v, '\r')));
    const unsigned quotes =
        mask(_mm_or_si128(_mm_or_si128(equal(v, '\''), equal(v, '"')), equal(v, '\\')));
    const unsigned colons = mask(equal(v, ':'));
    if (breaks) {
      const unsigned before = (1u << std::countr_zero(breaks)) - 1;
      return {p + std::countr_zero(breaks), quoted || (quotes & before) != 0,
              colon || (colons & before) != 0};
    }
    quoted = quoted || quotes != 0;
    colon = colon || colons != 0;
    p += 16;
  }
  ValueEnd rest = findValueEndBytewise(p, end);
  rest.quoted = rest.quoted || quoted;
  rest.colon = rest.colon || colon;
  return rest;
}
#endif

/// The first CR or LF at or after p (or end), and what comes before it.
inline ValueEnd findValueEnd(const char* p, const char* end) {
#if defined(__SSE2__)
  return findValueEndVector(p, end);
#else
  return findValueEndBytewise(p, end);
#endif
}

}  // namespace kesp::byte_scan
