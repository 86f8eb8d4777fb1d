// SPDX-License-Identifier: MIT
// Prints every scalar of a YAML file with the path that leads to it,
// walking the tree of the level below.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <kesp/yaml.h>

// Prints every scalar with the path of keys and indexes that leads to it.
void printLeaves(const kesp::Yaml_Element* root) {
  std::vector<std::pair<std::string, const kesp::Yaml_Element*>> pending{{"", root}};
  while (!pending.empty()) {
    auto [path, node] = pending.back();
    pending.pop_back();
    if (node->isScalar()) {
      std::cout << path << " = " << node->getString() << "\n";
    } else if (node->isList()) {
      auto items = node->getItems();
      for (std::size_t i = items.size(); i-- > 0;)
        pending.emplace_back(path + "[" + std::to_string(i) + "]", items[i]);
    } else {
      auto keys = static_cast<const kesp::Yaml_Hash*>(node)->getKeys();
      for (std::size_t i = keys.size(); i-- > 0;)
        pending.emplace_back(path + "/" + std::string(keys[i]), node->get(keys[i]));
    }
  }
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: tree_leaves FILE.yaml\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "error: " << argv[1] << ": cannot be read\n";
    return 1;
  }
  // The tree's keys and texts are views into this text: it outlives them.
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  try {
    printLeaves(kesp::loadYaml("", text));
  } catch (const kesp::Exception& e) {
    std::cerr << "error: " << e.getMessage() << "\n";
    return 1;
  }
}
