// SPDX-License-Identifier: MIT
// Reads a Book through its one field routine and writes it back the same
// way: `fields [FILE]` (the built-in sample when no file is named). The
// document must carry the type tag BOOK.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "fields_object.h"

int main(int argc, char** argv) {
  if (argc > 2) {
    std::fputs("usage: fields [FILE]\n", stderr);
    return 1;
  }
  try {
    std::string text(shelf::kSampleBook);
    if (argc == 2) {
      std::ifstream in(argv[1], std::ios::binary);
      if (!in) throw kesp::Exception(std::string(argv[1]) + ": " + std::strerror(errno));
      std::ostringstream content;
      content << in.rdbuf();
      text = content.str();
    }

    shelf::Book book;
    kesp::Yaml_Reader reader("BOOK", text);  // text must outlive the reader
    shelf::ioObject(reader, book);           // ioHash with Book::fields as body

    book.lent = !book.lent;  // something to show that the object was changed
    book.tags.push_back("checked");

    kesp::Yaml_Writer writer("BOOK");
    shelf::ioObject(writer, book);
    std::string out = writer.getOutput();
    std::fwrite(out.data(), 1, out.size(), stdout);
  } catch (const kesp::Exception& e) {
    std::fprintf(stderr, "error: %s\n", e.getMessage().c_str());
    return 1;
  }
  return 0;
}
