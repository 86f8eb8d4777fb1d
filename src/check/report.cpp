// SPDX-License-Identifier: MIT
// Writing findings with their line and caret.
#include "check/report.h"

#include <string>

namespace kesp::check {

namespace {

std::string_view kindWord(Severity severity) {
  switch (severity) {
    case Severity::Error: return "error";
    case Severity::Warning: return "warning";
    case Severity::Note: return "note";
  }
  return "error";
}

// Lines longer than this are shown as a window around the column, so a
// finding in a huge one-line value stays readable.
constexpr std::size_t kShownWidth = 160;

}  // namespace

Document* Reporter::documentOf(std::string_view piece) const {
  for (Document* d : documents_) {
    if (d->lines.contains(piece)) return d;
  }
  return nullptr;
}

void Reporter::report(const Document& document, const Finding& finding) {
  const Yaml_Position p = document.lines.position(finding.offset);
  std::string out = document.name;
  out += ':' + std::to_string(p.line) + ':' + std::to_string(p.column) + ": ";
  out += kindWord(finding.severity);
  out += ": ";
  out += finding.message;
  out += '\n';

  std::string_view line = document.lines.lineText(p.line);
  std::size_t column = p.column - 1;
  std::string prefix;
  if (line.size() > kShownWidth) {
    const std::size_t from = column > kShownWidth / 2 ? column - kShownWidth / 2 : 0;
    if (from > 0) prefix = "...";
    line = line.substr(from, kShownWidth);
    column -= from;
  }
  const std::string number = std::to_string(p.line);
  out += ' ' + number + " | " + prefix;
  out += line;
  out += '\n';
  out += ' ' + std::string(number.size(), ' ') + " | " + std::string(prefix.size(), ' ');
  // Tabs stay tabs under the line, so the caret lines up however they show.
  for (std::size_t i = 0; i < column && i < line.size(); ++i) out += line[i] == '\t' ? '\t' : ' ';
  out += "^\n";
  std::fwrite(out.data(), 1, out.size(), out_);
  if (finding.severity == Severity::Error) ++errors_;
  if (finding.severity == Severity::Warning) ++warnings_;
}

bool Reporter::reportAt(std::string_view piece, Severity severity, const std::string& message) {
  const Document* d = documentOf(piece);
  if (!d) return false;
  report(*d, {d->lines.offsetOf(piece), severity, message});
  return true;
}

void Reporter::reportPlaceless(Severity severity, const std::string& message) {
  std::string out = "kesp-check: ";
  out += kindWord(severity);
  out += ": " + message + "\n";
  std::fwrite(out.data(), 1, out.size(), out_);
  if (severity == Severity::Error) ++errors_;
  if (severity == Severity::Warning) ++warnings_;
}

}  // namespace kesp::check
