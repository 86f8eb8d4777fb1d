// Yaml_Reader: the scanner's boolean failures become Yaml_Error with the
// fixed message of the step that failed. The io* operations live in
// reader_io.cpp.
#include "yaml/reader.h"

#include <string>
#include <string_view>

#include "yaml/error.h"
#include "yaml/scalar.h"

namespace kesp {

Yaml_Reader::Yaml_Reader(std::string_view expectedTag, std::string_view text) : text_(text) {
  // A throwing constructor runs no destructor, so release here on failure.
  if (!scannerInit(scanner_, text)) {
    scannerRelease(scanner_);
    throwYamlError(yaml_messages::kInitialization);
  }
  if (!expectedTag.empty() && expectedTag != scanner_.tag) {
    scannerRelease(scanner_);
    throwYamlError(yaml_messages::kType);
  }
}

Yaml_Reader::~Yaml_Reader() { scannerRelease(scanner_); }

void Yaml_Reader::next() {
  if (!scannerNext(scanner_)) throwYamlError(yaml_messages::kSyntax);
}

void Yaml_Reader::skip() {
  if (!scannerSkip(scanner_)) throwYamlError(yaml_messages::kStructure);
}

std::string Yaml_Reader::getValueString() const { return unquoteScalar(scanner_.token.value); }

}  // namespace kesp
