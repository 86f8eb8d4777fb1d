// SPDX-License-Identifier: MIT
// A few bytes to look for in a text, and whether a piece of the text holds
// any of them, sixteen bytes a step where the processor has SSE2: the
// source lint asks it of every value of a document, and nearly every
// answer is no.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kesp::check {

/// The set of `Bytes`. They are template arguments so that each step of
/// foundIn compares with constants.
template <char... Bytes>
class ByteSet {
 public:
  static constexpr bool has(char c) { return kTable[static_cast<unsigned char>(c)]; }

  /// True when `piece` holds a byte of the set. `piece` views a text that
  /// ends at `textEnd`; bytes after the piece up to there may be read, so
  /// that a short piece costs one step.
  static bool foundIn(std::string_view piece, const char* textEnd) {
    const char* p = piece.data();
    const char* const end = p + piece.size();
#if defined(__SSE2__)
    while (textEnd - p >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      __m128i hits = _mm_setzero_si128();
      ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(v, _mm_set1_epi8(Bytes)))), ...);
      const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
      const std::ptrdiff_t left = end - p;
      // Bytes past the piece's end do not count.
      if (left <= 16) return (mask & ((1u << left) - 1)) != 0;
      if (mask) return true;
      p += 16;
    }
#else
    (void)textEnd;
#endif
    for (; p < end; ++p) {
      if (has(*p)) return true;
    }
    return false;
  }

 private:
  static constexpr std::array<bool, 256> kTable = [] {
    std::array<bool, 256> table{};
    ((table[static_cast<unsigned char>(Bytes)] = true), ...);
    return table;
  }();
};

}  // namespace kesp::check
