// SPDX-License-Identifier: MIT
// Loads a YAML file with libyaml, for side-by-side runs against kesp:
//   kesp_libyaml_load tree FILE    builds libyaml's document tree
//   kesp_libyaml_load events FILE  runs the event parser alone, building nothing
// The file is read whole first, as kesp reads it. Prints the node or event count.
#include <yaml.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

bool readFile(const char* name, std::string& text) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

int fail(const yaml_parser_t& parser) {
  std::fprintf(stderr, "libyaml: %s\n", parser.problem ? parser.problem : "error");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "tree") != 0 && std::strcmp(argv[1], "events") != 0)) {
    std::fprintf(stderr, "usage: kesp_libyaml_load tree|events FILE\n");
    return 2;
  }
  std::string text;
  if (!readFile(argv[2], text)) {
    std::fprintf(stderr, "cannot read %s\n", argv[2]);
    return 1;
  }
  yaml_parser_t parser;
  yaml_parser_initialize(&parser);
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()),
                               text.size());
  unsigned long count = 0;
  if (std::strcmp(argv[1], "tree") == 0) {
    yaml_document_t document;
    if (!yaml_parser_load(&parser, &document)) return fail(parser);
    count = static_cast<unsigned long>(document.nodes.top - document.nodes.start);
    std::printf("nodes %lu\n", count);
    // The process ends here; freeing the tree would only add time kesp
    // does not spend either.
    return 0;
  }
  for (;;) {
    yaml_event_t event;
    if (!yaml_parser_parse(&parser, &event)) return fail(parser);
    const bool end = event.type == YAML_STREAM_END_EVENT;
    yaml_event_delete(&event);
    ++count;
    if (end) break;
  }
  std::printf("events %lu\n", count);
  return 0;
}
