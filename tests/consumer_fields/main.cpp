// SPDX-License-Identifier: MIT
// Uses the installed describe and writeFields: a shelf whose lists are empty
// is written and read back the same, strictly and not, and both forms of
// writeFields write the same text, by default and in the other layout.
#include <kesp/yaml.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace library {

struct Book {
  std::string title;
  std::vector<std::string> tags;
  bool operator==(const Book&) const = default;
};

struct Shelf {
  std::string name;
  std::vector<Book> books;
  std::optional<std::uint32_t> capacity;
  bool operator==(const Shelf&) const = default;
};

void describe(kesp::yaml::Fields& io, Book& b) {
  io.field("title", b.title);
  io.field("tags", b.tags);
}

void describe(kesp::yaml::Fields& io, Shelf& s) {
  io.field("name", s.name);
  io.field("books", s.books);
  io.field("capacity", s.capacity);
}

}  // namespace library

namespace {

bool check(bool ok, const char* what) {
  if (!ok) std::printf("FAILED: %s\n", what);
  return ok;
}

// Whether `text` reads back as `shelf`, strictly and leniently, into a shelf
// that holds other books.
bool readsBackAs(const std::string& text, const library::Shelf& shelf) {
  bool same = true;
  for (const bool strict : {true, false}) {
    library::Shelf back{"other", {{"Old", {"worn"}}}, 3};
    const kesp::yaml::Document doc = kesp::yaml::Document::load(text, "SHELF");
    kesp::yaml::readFields(doc.root(), back, {.strict = strict});
    same &= back == shelf;
  }
  return same;
}

}  // namespace

int main() {
  bool ok = true;
  try {
    // An empty list is written as its key alone and reads back empty.
    library::Shelf shelf{"new shelf", {}, std::nullopt};
    const std::string empty = kesp::yaml::writeFields("SHELF", shelf);
    ok &=
        check(empty == "--- !SHELF\r\n\r\nname: 'new shelf'\r\nbooks:\r\n", "an empty list's text");
    ok &= check(readsBackAs(empty, shelf), "an empty list reads back empty");

    // Both forms write the same text: one tab per level and CR LF unless
    // asked for two spaces and LF.
    shelf.books = {{"Dune", {}}, {"Emma", {"classic"}}};
    std::ostringstream streamed;
    kesp::yaml::writeFields(streamed, "SHELF", shelf);
    const std::string text = kesp::yaml::writeFields("SHELF", shelf);
    ok &= check(streamed.str() == text, "both forms write the same text");
    ok &= check(text ==
                    "--- !SHELF\r\n\r\nname: 'new shelf'\r\nbooks:\r\n\t-\r\n\t\ttitle: Dune\r\n"
                    "\t\ttags:\r\n\t-\r\n\t\ttitle: Emma\r\n\t\ttags:\r\n\t\t\t- classic\r\n",
                "the default layout");
    std::ostringstream spaced;
    kesp::yaml::writeFields(spaced, "SHELF", shelf, kesp::yaml::WriteLayout::spaces);
    const std::string spaces =
        kesp::yaml::writeFields("SHELF", shelf, kesp::yaml::WriteLayout::spaces);
    ok &= check(spaced.str() == spaces, "both forms write the same text in two spaces");
    ok &= check(spaces ==
                    "--- !SHELF\n\nname: 'new shelf'\nbooks:\n  -\n    title: Dune\n    tags:\n"
                    "  -\n    title: Emma\n    tags:\n      - classic\n",
                "the layout of two spaces and LF");
    ok &= check(readsBackAs(text, shelf) && readsBackAs(spaces, shelf), "both layouts read back");
  } catch (const kesp::Exception& e) {
    std::printf("FAILED: %s\n", e.getMessage().c_str());
    return 1;
  }
  return ok ? 0 : 1;
}
