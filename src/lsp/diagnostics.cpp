// SPDX-License-Identifier: MIT
// One check of texts in memory, read back from kesp-check's own JSON lines
// and turned into the protocol's diagnostics.
#include "lsp/diagnostics.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "check/checker.h"
#include "check/report.h"
#include "runner/stack_segments.h"
#include "yaml/arena.h"

namespace kesp::lsp {

using nlohmann::json;

namespace {

// The checker's report, in its JSON form: the same findings, notes and
// limits as kesp-check gives on the command line, in a form with a parser.
std::string runChecker(const CheckInput& input) {
  // open_memstream sets buffer and size when the stream is flushed or closed, so neither is read
  // before the fclose below. The buffer then belongs to this function, which copies it into a
  // string and frees it.
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* out = ::open_memstream(&buffer, &size);
  if (!out) throw std::bad_alloc();
  std::string failure;
  {
    // This scope ends the reporter and the arena while the stream is still open, so anything the
    // reporter does with the stream comes before fclose.
    check::ReportOptions options;
    options.format = check::Format::Json;
    check::Reporter reporter(out, options);
    Arena arena;  // freed with the check: a server runs many
    try {
      runOnNextSegment([&] {
        if (input.program) {
          check::checkProgram(input.transformName, input.transformText, reporter, arena);
        } else {
          check::checkTransform(input.sourceName, input.sourceText, input.transformName,
                                input.transformText, reporter, arena);
        }
      });
    } catch (const std::exception& e) {
      // Only the message is kept here: the stream must still be closed and its buffer freed. What
      // the reporter had already written stays in front of the failure's line.
      failure = e.what();
    }
  }
  std::fclose(out);
  std::string text(buffer, size);
  std::free(buffer);
  if (!failure.empty()) {
    // As kesp-check's driver reports what escapes a check: one error line.
    json line = {{"file", nullptr},       {"line", nullptr},  {"column", nullptr},
                 {"severity", "error"},   {"class", nullptr}, {"message", failure},
                 {"notes", json::array()}};
    // Indent -1 keeps the object on one line, which diagnose relies on when it splits the report
    // at newlines. The replace handler substitutes invalid UTF-8 in the message, where the default
    // one would throw.
    text += line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  }
  return text;
}

// The numbers are the protocol's DiagnosticSeverity values. A missing severity arrives as an empty
// word and gives 3 too.
int severityOf(const std::string& word) {
  if (word == "error") return 1;
  if (word == "warning") return 2;
  return 3;  // a note standing alone: information
}

// A colon ends a key only before a blank, a line break or the end of the text: in "a: b" it does,
// in "a:b" it is part of the word. `at` must be inside the text.
bool endsKey(std::string_view text, std::size_t at) {
  return text[at] == ':' && (at + 1 == text.size() || text[at + 1] == ' ' || text[at + 1] == '\t' ||
                             text[at + 1] == '\r' || text[at + 1] == '\n');
}

}  // namespace

// The range runs from the offset to the end of the word there. In "name: x", offset 0 gives bytes
// 0 to 4, without the colon.
json rangeAt(const LineMap& lines, std::size_t offset) {
  const std::string_view text = lines.text();
  offset = std::min(offset, text.size());
  std::size_t end = offset;
  while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\r' &&
         text[end] != '\n' && !endsKey(text, end)) {
    ++end;
  }
  // On a blank or a key's colon the word is empty, so that one byte is taken to leave something to
  // mark. At a line break or the end of the text the range stays empty.
  if (end == offset && end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
  const TextPosition from = lines.positionOf(offset);
  const TextPosition to = lines.positionOf(end);
  return {{"start", {{"line", from.line}, {"character", from.character}}},
          {"end", {{"line", to.line}, {"character", to.character}}}};
}

// Takes the name between the lead and the next "'?", so "did you mean 'abc'?" gives abc.
std::optional<std::string> suggestionOf(std::string_view message) {
  for (const std::string_view lead : {"did you mean '", "Did you mean '"}) {
    const std::size_t at = message.find(lead);
    if (at == std::string_view::npos) continue;
    const std::size_t from = at + lead.size();
    const std::size_t to = message.find("'?", from);
    if (to == std::string_view::npos || to == from) continue;
    const std::string_view name = message.substr(from, to - from);
    // A quote inside means that more than one name was caught: "did you mean 'a' or 'b'?" would
    // yield "a' or 'b".
    if (name.find('\'') != std::string_view::npos) continue;
    return std::string(name);
  }
  return std::nullopt;
}

// The word's own form decides about the '@': "@foo" with "bar" gives "@bar", and "foo" with "@bar"
// gives "bar".
std::string replacementFor(std::string_view word, std::string_view suggestion) {
  const bool wordCall = word.starts_with('@');
  const bool suggestedCall = suggestion.starts_with('@');
  if (wordCall && !suggestedCall) return "@" + std::string(suggestion);
  if (!wordCall && suggestedCall) return std::string(suggestion.substr(1));
  return std::string(suggestion);
}

// The result has an entry for each text checked, an empty array when nothing was found in it.
std::map<std::string, json> diagnose(const CheckInput& input,
                                     const std::function<std::string(const std::string&)>& uriOf) {
  struct Text {
    std::unique_ptr<LineMap> lines;
  };
  std::map<std::string, Text> texts;
  std::map<std::string, json> result;
  const auto add = [&](const std::string& name, const std::string& text) {
    texts[name].lines = std::make_unique<LineMap>(text);
    result[name] = json::array();
  };
  if (!input.program) add(input.sourceName, input.sourceText);
  add(input.transformName, input.transformText);
  const std::string& placeless = input.transformName;

  // The range of a finding's place, and the document it is in; false when
  // the place is in neither text.
  const auto place = [&](const json& finding, std::string& name, json& range) {
    if (!finding["file"].is_string()) {
      name = placeless;
      range = rangeAt(*texts[placeless].lines, 0);
      // Without a place there is no word to mark, so the range shrinks to the start of the
      // transform.
      range["end"] = range["start"];
      return true;
    }
    name = finding["file"].get<std::string>();
    const auto it = texts.find(name);
    if (it == texts.end()) return false;
    const LineMap& lines = *it->second.lines;
    const std::size_t line = finding.value("line", std::size_t(1));
    const std::size_t column = finding.value("column", std::size_t(1));
    const std::string_view lineText = lines.line(line > 0 ? line - 1 : 0);
    const std::size_t start = lines.offsetOf({line > 0 ? line - 1 : 0, 0});
    range = rangeAt(lines, start + std::min(column > 0 ? column - 1 : 0, lineText.size()));
    return true;
  };

  const std::string report = runChecker(input);
  for (std::size_t at = 0; at < report.size();) {
    std::size_t end = report.find('\n', at);
    if (end == std::string::npos) end = report.size();
    // With exceptions off, a line that does not parse comes back as a discarded value, which the
    // is_object test skips.
    const json finding =
        json::parse(report.begin() + long(at), report.begin() + long(end), nullptr, false);
    at = end + 1;
    if (!finding.is_object()) continue;
    std::string name;
    json range;
    if (!place(finding, name, range)) continue;
    json diagnostic = {{"range", range},
                       {"severity", severityOf(finding.value("severity", ""))},
                       {"source", kDiagnosticSource},
                       {"message", finding.value("message", "")}};
    if (finding["class"].is_string()) diagnostic["code"] = finding["class"];
    json related = json::array();
    for (const json& note : finding.value("notes", json::array())) {
      // A note without a place (the count of calls left out) has no
      // location to give: it is a line of the message.
      if (!note["file"].is_string()) {
        diagnostic["message"] =
            diagnostic["message"].get<std::string>() + "\n" + note.value("message", "");
        continue;
      }
      std::string noteName;
      json noteRange;
      // A note that cannot be located, or whose document has no URI, is dropped alone; its finding
      // is still given.
      if (!place(note, noteName, noteRange)) continue;
      const std::string uri = uriOf(noteName);
      if (uri.empty()) continue;
      related.push_back({{"location", {{"uri", uri}, {"range", noteRange}}},
                         {"message", note.value("message", "")}});
    }
    if (!related.empty()) diagnostic["relatedInformation"] = std::move(related);
    // place succeeded, so name is one of the texts added above and its array already exists.
    result[name].push_back(std::move(diagnostic));
  }
  return result;
}

}  // namespace kesp::lsp
