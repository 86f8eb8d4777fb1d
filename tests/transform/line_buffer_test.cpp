// SPDX-License-Identifier: MIT
// The line buffer against a string given the same pieces: every length of
// piece its copy tells apart, across growth, clearing and swapping.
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
    } else {
      // Short pieces mostly, at any offset; now and then a long one.
      const std::size_t length = pick < 8 ? random() % 600 : random() % 20;
      const std::size_t at = random() % (source.size() - length + 1);
      buffer.append(std::string_view(source).substr(at, length));
      model.append(source, at, length);
    }
    ASSERT_EQ(buffer.view(), model) << "step " << step;
    ASSERT_EQ(buffer.empty(), model.empty());
  }
}

}  // namespace
}  // namespace kesp
