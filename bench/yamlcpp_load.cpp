// SPDX-License-Identifier: MIT
// Loads a YAML file into yaml-cpp's node tree, for side-by-side runs against
// kesp: kesp_yamlcpp_load FILE. The file is read whole first, as kesp reads
// it. Prints the size of the root.
#include <yaml-cpp/yaml.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kesp_yamlcpp_load FILE\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  try {
    const YAML::Node root = YAML::Load(text);
    std::printf("root %zu\n", root.size());
    // As with kesp, the tree is left to the end of the process.
    std::fflush(stdout);
    std::_Exit(0);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "yaml-cpp: %s\n", e.what());
    return 1;
  }
}
