// SPDX-License-Identifier: MIT
// Yaml_Reader: the scanner's boolean failures become Yaml_Error with the
// fixed message of the step that failed. The io* operations live in
// reader_io.cpp.
#include "yaml/reader.h"

#include <string>
#include <string_view>

#include "yaml/error.h"
#include "yaml/scalar.h"

namespace kesp {

namespace {
// Where the scanner stopped: the byte it was looking at when it failed.
std::size_t stoppedAt(const Yaml_Scanner& s, std::string_view text) {
  return s.cursor ? std::size_t(s.cursor - text.data()) : 0;
}
}  // namespace

Yaml_Reader::Yaml_Reader(std::string_view expectedTag, std::string_view text) : text_(text) {
  // A throwing constructor runs no destructor, so release here on failure.
  if (!scannerInit(scanner_, text)) {
    const std::size_t offset = stoppedAt(scanner_, text);
    scannerRelease(scanner_);
    throwYamlError(yaml_messages::kInitialization, offset);
  }
  if (!expectedTag.empty() && expectedTag != scanner_.tag) {
    // The tag, or the document's first byte when it has none, is what is wrong.
    const std::size_t offset = scanner_.tag.empty() ? 0 : std::size_t(scanner_.tag.data() - text.data());
    scannerRelease(scanner_);
    throwYamlError(yaml_messages::kType, offset);
  }
}

Yaml_Reader::~Yaml_Reader() { scannerRelease(scanner_); }

void Yaml_Reader::next() {
  if (!scannerNext(scanner_)) throwYamlError(yaml_messages::kSyntax, stoppedAt(scanner_, text_));
}

void Yaml_Reader::skip() {
  if (!scannerSkip(scanner_)) throwYamlError(yaml_messages::kStructure, stoppedAt(scanner_, text_));
}

std::string Yaml_Reader::getValueString() const { return unquoteScalar(scanner_.token.value); }

}  // namespace kesp
