// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "../../examples/fields_object.h"

namespace shelf {
namespace {

// One ioObject call fills a Book from text through a reader or turns it into text through a
// writer, and the tests compare whole Books built from this sample.
const Book kSample = {
    "The Dragon's Tale",
    0xE9,
    1987,
    31,
    false,
    4,
    {"fantasy", "first edition"},
    {{"Fire", 12}, {"Ice and 'snow'", 30}},
};

// Takes the starting book by value, so fields the text leaves out keep what the caller passed, or
// the defaults.
Book read(std::string_view text, Book book = {}) {
  kesp::Yaml_Reader reader("BOOK", text);
  ioObject(reader, book);
  return book;
}

std::string write(Book book) {
  kesp::Yaml_Writer writer("BOOK");
  ioObject(writer, book);
  return writer.getOutput();
}

TEST(Fields, OneRoutineReadsAndWritesTheObject) {
  const Book book = read(kSampleBook);
  EXPECT_EQ(book, kSample);

  const std::string written = write(book);
  // A quote inside a string ends the quoted run and follows as \x27; at the end of a string, as
  // after snow, no empty run is opened. The shelf value 0xE9 becomes the UTF-8 bytes C3 A9.
  EXPECT_EQ(written,
            "--- !BOOK\r\n"
            "\r\n"
            "title: 'The Dragon'\\x27's Tale'\r\n"
            "shelf: '\xC3\xA9'\r\n"
            "year: 1987\r\n"
            "isbn-group: 31\r\n"
            "lent: false\r\n"
            "rating: 4\r\n"
            "tags:\r\n"
            "\t- 'fantasy'\r\n"
            "\t- 'first edition'\r\n"
            "chapters:\r\n"
            "\t-\r\n"
            "\t\ttitle: 'Fire'\r\n"
            "\t\tpages: 12\r\n"
            "\t-\r\n"
            "\t\ttitle: 'Ice and '\\x27'snow'\\x27\r\n"
            "\t\tpages: 30\r\n");
  EXPECT_EQ(read(written), book);
}

TEST(Fields, AbsentFieldsKeepTheirValuesAndListsTakeTheDocumentsLength) {
  Book before = kSample;
  // Three tags against the document's one, so any leftover items would show.
  before.tags = {"x", "y", "z"};
  const Book after = read(
      "--- !BOOK\n"
      "year: 2001\n"
      "tags:\n"
      "  - only\n"
      "chapters:\n"
      "  - pages: 7\n",
      before);
  Book expected = kSample;
  expected.year = 2001;
  expected.tags = {"only"};
  expected.chapters = {{"", 7}};  // the list was rebuilt: new items start empty
  EXPECT_EQ(after, expected);
}

}  // namespace
}  // namespace shelf
