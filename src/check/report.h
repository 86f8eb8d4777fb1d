// SPDX-License-Identifier: MIT
// kesp-check's output: findings in the GNU form FILE:LINE:COLUMN: KIND:
// MESSAGE, each followed by the text of its line and a caret under the
// column, in the order they are given.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "check/finding.h"
#include "yaml/element.h"
#include "yaml/position.h"

namespace kesp::check {

/// One checked text and the name its messages give it.
struct Document {
  Document(std::string name, std::string_view text) : name(std::move(name)), lines(text) {}
  std::string name;
  Yaml_LineIndex lines;
};

class Reporter {
 public:
  explicit Reporter(std::FILE* out) : out_(out) {}

  /// The texts positions are looked for in, first added first searched.
  void addDocument(Document* document) { documents_.push_back(document); }
  /// The first document added: the transform or the program.
  const Document& primary() const { return *documents_.front(); }
  /// The document whose text holds `piece`, or null.
  Document* documentOf(std::string_view piece) const;

  /// A finding at an offset of one document.
  void report(const Document& document, const Finding& finding);
  /// A finding at the text `piece` views, in whichever document holds it;
  /// false (nothing written) when no document does.
  bool reportAt(std::string_view piece, Severity severity, const std::string& message);
  /// A finding with no place: "kesp-check: KIND: MESSAGE".
  void reportPlaceless(Severity severity, const std::string& message);

  int errors() const { return errors_; }
  int warnings() const { return warnings_; }

 private:
  std::FILE* out_;
  std::vector<Document*> documents_;
  int errors_ = 0;
  int warnings_ = 0;
};

}  // namespace kesp::check
