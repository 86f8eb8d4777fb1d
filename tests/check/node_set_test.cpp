// SPDX-License-Identifier: MIT
#include "check/node_set.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <vector>

namespace kesp::check {
namespace {

// Random adds and questions, against std::set: nodes side by side in one
// array (addresses a word apart, as an arena gives them) and nodes of
// their own, through several doublings of the slots.
TEST(NodeSet, AnswersAsASetOfAddresses) {
  std::vector<Yaml_Element> packed(3000);
  std::vector<std::unique_ptr<Yaml_Element>> apart;
  for (int i = 0; i < 300; ++i) apart.push_back(std::make_unique<Yaml_Element>());
  std::mt19937 random(3);
  const auto node = [&]() -> const Yaml_Element* {
    if (random() % 4 == 0) return apart[random() % apart.size()].get();
    return &packed[random() % packed.size()];
  };
  NodeSet set;
  std::set<const Yaml_Element*> model;
  for (int step = 0; step < 20000; ++step) {
    const Yaml_Element* n = node();
    if (random() % 2) {
      ASSERT_EQ(set.insert(n), model.insert(n).second) << step;
    } else {
      ASSERT_EQ(set.contains(n), model.count(n) > 0) << step;
    }
    ASSERT_EQ(set.size(), model.size());
  }
  EXPECT_GT(model.size(), 1500u);  // grown well past its first slots
  for (const Yaml_Element& n : packed) EXPECT_EQ(set.contains(&n), model.count(&n) > 0);
  EXPECT_FALSE(set.contains(nullptr));
  EXPECT_FALSE(NodeSet().contains(&packed[0]));
}

}  // namespace
}  // namespace kesp::check
