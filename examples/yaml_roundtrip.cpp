// SPDX-License-Identifier: MIT
// `yaml_roundtrip FILE`: reads a document token by token and writes every
// token again with the writer, to standard output.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "yaml_roundtrip.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: yaml_roundtrip FILE\n", stderr);
    return 1;
  }
  try {
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) throw kesp::Exception(std::string(argv[1]) + ": " + std::strerror(errno));
    std::ostringstream content;
    content << in.rdbuf();
    const std::string text = content.str();
    const std::string out = roundtrip::rewrite(text);
    std::fwrite(out.data(), 1, out.size(), stdout);
  } catch (const kesp::Exception& e) {
    std::fprintf(stderr, "error: %s\n", e.getMessage().c_str());
    return 1;
  }
  return 0;
}
