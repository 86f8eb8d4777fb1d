// SPDX-License-Identifier: MIT
// Prints every scalar of a YAML file with the path that leads to it and
// its line, in document order, repeated keys included.
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include <kesp/yaml.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: tree_walk FILE.yaml\n";
    return 2;
  }
  try {
    const kesp::yaml::Document doc = kesp::yaml::Document::loadFile(argv[1]);
    // Documents nest as deep as their author likes: a stack, not recursion.
    std::vector<std::pair<std::string, kesp::yaml::Node>> pending{{"", doc.root()}};
    while (!pending.empty()) {
      auto [path, node] = pending.back();
      pending.pop_back();
      if (node.isScalar()) {
        std::cout << path << " = " << node.as<std::string>();
        if (const auto where = node.position()) std::cout << "  (line " << where->line << ")";
        std::cout << "\n";
        continue;
      }
      std::vector<std::pair<std::string, kesp::yaml::Node>> children;
      std::size_t index = 0;
      if (node.isList())
        for (kesp::yaml::Node item : node.items())
          children.emplace_back(path + "/" + std::to_string(index++), item);
      else
        for (auto [key, value] : node.entries())
          children.emplace_back(path + "/" + std::string(key), value);
      pending.insert(pending.end(), children.rbegin(), children.rend());
    }
  } catch (const kesp::Exception& e) {
    std::cerr << "error: " << e.getMessage() << "\n";
    return 1;
  }
}
