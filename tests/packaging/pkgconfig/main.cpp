// SPDX-License-Identifier: MIT
// A program outside any CMake build that uses kesp's YAML library through
// pkg-config alone (.ci/consumer builds it with pkg-config --cflags --libs
// kesp): prints the version from kesp/version.h and the keys of a document.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "kesp/version.h"
#include "yaml/yaml.h"

static_assert(KESP_VERSION_NUMBER ==
              KESP_VERSION_MAJOR * 10000 + KESP_VERSION_MINOR * 100 + KESP_VERSION_PATCH);

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::ifstream in(argv[1], std::ios::binary);
  // The tree's keys are views into the text: it outlives them here.
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  try {
    const kesp::Yaml_Element* node = kesp::loadYaml("", text);
    if (!node->isHash()) return 1;
    const auto* root = static_cast<const kesp::Yaml_Hash*>(node);
    std::cout << "kesp " << kesp::version << ":";
    for (auto key : root->getKeys()) std::cout << " " << key;
    std::cout << "\n";
  } catch (const kesp::Exception& e) {
    std::cerr << "error: " << e.getMessage() << "\n";
    return 1;
  }
}
