// SPDX-License-Identifier: MIT
// The node cache's memory of a hash transform's entry per source key
// position, against the plain lookup it stands for.
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>
#include <string_view>

#include "runner/runner.h"
#include "transform/transform_node.h"
#include "yaml/arena.h"
#include "yaml/load.h"

namespace kesp {
namespace {

TEST(TransformNodeEntries, EntryForIsTheTransformsOwnEntry) {
  Arena arena;
  const Yaml_Element* doc = loadYaml("KESP",
                                     "--- !KESP\n"
                                     "a: x\n"
                                     "bb: y\n"
                                     "ab: z\n"
                                     "kes-item: w\n"
                                     "name: n\n",
                                     arena);
  YamlLangRunner runner(nullptr, doc);
  TransformNodeIndex index(runner, nullptr);
  const TransformNode& node = index.of(doc);
  // Source keys: the transform's own, near misses of every length, and
  // reserved names; each drawn as a fresh string, so equal keys never share
  // their bytes.
  const std::string_view names[] = {"a", "bb", "ab", "ba", "b", "kes-item", "name", "nam", "",
                                    "names", "x"};
  std::mt19937 random(14);
  std::deque<std::string> keep;
  for (int walk = 0; walk < 5000; ++walk) {
    // Mostly the same few keys in the same order, as a list of records has.
    const std::size_t length = random() % 80;
    for (std::size_t position = 0; position < length; ++position) {
      const std::size_t pick = random() % 8 == 0 ? random() % std::size(names) : position % 4;
      const std::string& key = keep.emplace_back(names[pick]);
      ASSERT_EQ(node.entryFor(position, key), doc->get(key)) << "walk " << walk << " position "
                                                              << position << " key " << key;
    }
  }
}

}  // namespace
}  // namespace kesp
