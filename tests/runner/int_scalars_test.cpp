// SPDX-License-Identifier: MIT
// The integer scalars against the plain rule: each value's node answers as
// a plain scalar on its decimal text does, and a value keeps its node.
#include "runner/int_scalars.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace kesp {
namespace {

// Every answer of `node` is the one the plain scalar on `value`'s text gives.
void expectPlainAnswers(const Yaml_Element& node, std::int32_t value) {
  const std::string text = std::to_string(value);
  const Yaml_PlainScalar plain(text);
  EXPECT_TRUE(node.isScalar()) << text;
  EXPECT_FALSE(node.isHash() || node.isList()) << text;
  EXPECT_TRUE(node.isPlain()) << text;
  EXPECT_EQ(node.getText(), text);
  EXPECT_EQ(node.getString(), plain.getString()) << text;
  EXPECT_EQ(node.getInt(), value) << text;
  EXPECT_EQ(node.getBool(), plain.getBool()) << text;
  EXPECT_EQ(node.getFloat(), plain.getFloat()) << text;
}

TEST(IntScalars, EachValueAnswersAsThePlainScalarOfItsText) {
  IntScalars ints;
  // The edges of the texts a node holds itself, and of the 32-bit range.
  const std::int32_t edges[] = {
      0,        1,       -1,       9,          10,
      -9,       -10,     9999999,  10000000,   -999999,
      -1000000, 1234567, -1234567, 15,         16,
      -16,      -17,     65535,    2147483647, std::numeric_limits<std::int32_t>::min()};
  std::vector<std::int32_t> values(std::begin(edges), std::end(edges));
  std::mt19937 random(27);
  for (int i = 0; i < 4000; ++i) {
    // Mostly runs of neighbours, as a counter makes, and now and then far off.
    const int spread = i % 4 == 0 ? 2'000'000'000 : 12'000'000;
    values.push_back(std::uniform_int_distribution<std::int32_t>(-spread, spread)(random));
    values.push_back(values.back() + 1);
  }
  std::vector<const Yaml_Element*> nodes;
  for (const std::int32_t value : values) {
    const Yaml_Element* node = ints.of(value);
    expectPlainAnswers(*node, value);
    EXPECT_EQ(ints.valueOf(*node), value);
    nodes.push_back(node);
  }
  // Asked again, in another order, each value gives the node it gave.
  for (std::size_t i = values.size(); i-- > 0;) {
    EXPECT_EQ(ints.of(values[i]), nodes[i]) << values[i];
    EXPECT_EQ(nodes[i]->getText(), std::to_string(values[i]));
  }
}

// A counter from 0 up meets values asked for before it got there, among
// them whole blocks ahead of it: each keeps the node it had.
TEST(IntScalars, ACounterKeepsTheNodesOfValuesAskedAhead) {
  IntScalars ints;
  const std::int32_t ahead[] = {48, 49, 100, 1000, 1001, 4095, 4096, 70000, -5, -16, -17};
  std::vector<const Yaml_Element*> aheadNodes;
  for (const std::int32_t value : ahead) aheadNodes.push_back(ints.of(value));
  std::vector<const Yaml_Element*> counted;
  for (std::int32_t value = 0; value <= 5000; ++value) {
    counted.push_back(ints.of(value));
    expectPlainAnswers(*counted.back(), value);
  }
  for (std::size_t i = 0; i < std::size(ahead); ++i) {
    EXPECT_EQ(ints.of(ahead[i]), aheadNodes[i]) << ahead[i];
    if (ahead[i] >= 0 && ahead[i] <= 5000) {
      EXPECT_EQ(counted[static_cast<std::size_t>(ahead[i])], aheadNodes[i]) << ahead[i];
    }
  }
  for (std::int32_t value = 5000; value >= 0; --value) {
    EXPECT_EQ(ints.of(value), counted[static_cast<std::size_t>(value)]) << value;
  }
}

}  // namespace
}  // namespace kesp
