// SPDX-License-Identifier: MIT
// A program outside any CMake build that uses kesp's YAML library through
// pkg-config alone (.ci/consumer builds it with pkg-config --cflags --libs
// kesp): prints the version from kesp/version.h and the keys of a document.
#include <kesp/version.h>
#include <kesp/yaml.h>

#include <iostream>

static_assert(KESP_VERSION_NUMBER ==
              KESP_VERSION_MAJOR * 10000 + KESP_VERSION_MINOR * 100 + KESP_VERSION_PATCH);

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  try {
    const kesp::yaml::Document doc = kesp::yaml::Document::loadFile(argv[1]);
    std::cout << "kesp " << kesp::version << ":";
    for (auto [key, value] : doc.root().entries()) std::cout << " " << key;
    std::cout << "\n";
  } catch (const kesp::Exception& e) {
    std::cerr << "error: " << e.getMessage() << "\n";
    return 1;
  }
}
