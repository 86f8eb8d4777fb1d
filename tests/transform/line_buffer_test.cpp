// SPDX-License-Identifier: MIT
// The line buffer against a string given the same pieces: every length of
// piece its copy tells apart, appended or put into room made for it, across
// growth, clearing and swapping.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "transform/line_buffer.h"

namespace kesp {
namespace {

TEST(LineBuffer, HoldsWhatAStringGivenTheSamePiecesHolds) {
  std::mt19937 random(7);
  std::string source(600, ' ');
  for (char& c : source) c = static_cast<char>('a' + random() % 26);
  LineBuffer buffer, other;
  std::string model, otherModel;
  for (int step = 0; step < 20000; ++step) {
    const unsigned pick = random() % 100;
    if (pick < 2) {
      buffer.clear();
      model.clear();
    } else if (pick < 4) {
      buffer.swap(other);
      model.swap(otherModel);
    } else if (pick < 30) {
      // Room made for up to three pieces, then filled: some kept padded
      // (copied with the bytes after them), as a text a list writes.
      std::size_t lengths[3], total = 0;
      const std::size_t count = 1 + random() % 3;
      for (std::size_t i = 0; i < count; ++i) total += lengths[i] = random() % 40;
      char* out = buffer.extend(total);
      for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = random() % (source.size() - lengths[i] - LineBuffer::kSlack);
        const std::string_view piece = std::string_view(source).substr(at, lengths[i]);
        out = random() % 2 ? LineBuffer::put(out, piece) : LineBuffer::putPadded(out, piece);
        model.append(piece);
      }
    } else {
      // Short pieces mostly, at any offset; now and then a long one.
      const std::size_t length = pick < 8 ? random() % 600 : random() % 40;
      const std::size_t at = random() % (source.size() - length + 1);
      buffer.append(std::string_view(source).substr(at, length));
      model.append(source, at, length);
    }
    ASSERT_EQ(buffer.view(), model) << "step " << step;
    ASSERT_EQ(buffer.empty(), model.empty());
  }
}

// A padded piece writes past its end, into the room extend keeps after the
// bytes it makes: at every fill of a buffer around its first growth, which
// the sanitizer build checks byte by byte.
TEST(LineBuffer, PaddedPiecesStayInsideTheRoomMadeForThem) {
  const std::string source = "0123456789abcdefghijklmnopqrstuvwxyz";
  for (std::size_t filled = 0; filled < 300; ++filled) {
    for (std::size_t length = 0; length <= LineBuffer::kSlack; ++length) {
      LineBuffer buffer;
      buffer.append(std::string(filled, '-'));
      LineBuffer::putPadded(buffer.extend(length), std::string_view(source).substr(0, length));
      ASSERT_EQ(buffer.view(), std::string(filled, '-') + source.substr(0, length))
          << filled << " " << length;
    }
  }
}

}  // namespace
}  // namespace kesp
