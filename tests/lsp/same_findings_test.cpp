// SPDX-License-Identifier: MIT
// The server shows what kesp-check shows: every case of tests/cli/check
// that runs with kesp-check's defaults gives, as diagnostics, the findings
// of its expected.err, each at its file, line and column, with its
// severity, message and class, and its notes in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "driver/input.h"
#include "lsp/diagnostics.h"
#include "lsp/protocol.h"

namespace kesp::lsp {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// One finding as kesp-check's GNU lines give it: "FILE:LINE:COLUMN: KIND:
// MESSAGE [CLASS]", or "kesp-check: KIND: MESSAGE" without a place, and
// the notes that follow it.
struct Shown {
  std::string place;  // "FILE:LINE:COLUMN", empty without one
  std::string kind;
  std::string text;                // the message, with " [CLASS]" for a warning
  std::vector<std::string> notes;  // "PLACE: MESSAGE"
  friend bool operator<(const Shown& a, const Shown& b) {
    return std::tie(a.place, a.kind, a.text, a.notes) < std::tie(b.place, b.kind, b.text, b.notes);
  }
  friend bool operator==(const Shown&, const Shown&) = default;
};

std::ostream& operator<<(std::ostream& out, const Shown& s) {
  out << s.place << " " << s.kind << ": " << s.text;
  for (const std::string& n : s.notes) out << "\n    note " << n;
  return out;
}

std::vector<Shown> fromExpected(const std::string& err) {
  static const std::regex placed(R"(^(\S+:\d+:\d+): (error|warning|note): (.*)$)");
  static const std::regex placeless(R"(^kesp-check: (error|warning|note): (.*)$)");
  static const std::regex moreOfAClass(R"(^\d+ more '([^']+)' warnings? not shown)");
  std::vector<Shown> shown;
  for (const std::string& line : linesOf(err)) {
    std::smatch m;
    std::string place, kind, text;
    if (std::regex_match(line, m, placed)) {
      place = m[1], kind = m[2], text = m[3];
    } else if (std::regex_match(line, m, placeless)) {
      kind = m[1], text = m[2];
    } else {
      continue;  // the line under a finding and its caret
    }
    // The count of a class's findings past its limit stands alone, and
    // names its class; any other note belongs to the finding above it.
    std::smatch more;
    if (place.empty() && std::regex_search(text, more, moreOfAClass)) {
      shown.push_back({place, kind, text + " [" + more[1].str() + "]", {}});
      continue;
    }
    if (kind == "note" && !shown.empty()) {
      shown.back().notes.push_back(place + ": " + text);
      continue;
    }
    shown.push_back({place, kind, text, {}});
  }
  return shown;
}

const char* kindOf(int severity) {
  return severity == 1 ? "error" : severity == 2 ? "warning" : "note";
}

// The protocol's position back in kesp-check's terms: 1-based line, column
// in bytes.
std::string placeOf(const std::string& name, const LineMap& lines, const json& start) {
  const std::size_t line = start["line"].get<std::size_t>();
  const std::size_t bytes = bytesForUtf16(lines.line(line), start["character"].get<std::size_t>());
  return name + ":" + std::to_string(line + 1) + ":" + std::to_string(bytes + 1);
}

TEST(SameFindings, AsKespCheckShowsThem) {
  const fs::path cases = KESP_CHECK_CASES;
  int compared = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(cases)) {
    const fs::path dir = entry.path();
    const std::vector<std::string> args = linesOf(readText(dir / "args"));
    // Options, and runs that end at a file or usage problem, are the
    // command line's, not the server's.
    const bool options = std::any_of(args.begin(), args.end(),
                                     [](const std::string& a) { return a.starts_with("--"); });
    if (args.empty() || options || readText(dir / "expected.exit") == "2\n") continue;
    SCOPED_TRACE(dir.filename().string());
    CheckInput input;
    input.program = args[0] == "-volp";
    if (input.program) {
      input.transformName = args.at(1);
    } else {
      input.sourceName = args[0];
      for (const std::string& name : sourceFileNames(args[0])) {
        if (fs::exists(dir / name)) {
          input.sourceName = name;
          break;
        }
      }
      input.transformName = args.size() > 1 ? args[1] : withExtension(args[0], "kes");
      input.sourceText = readText(dir / input.sourceName);
    }
    input.transformText = readText(dir / input.transformName);

    const auto found = diagnose(input, [](const std::string& name) { return name; });
    std::map<std::string, std::unique_ptr<LineMap>> lines;
    lines[input.transformName] = std::make_unique<LineMap>(input.transformText);
    if (!input.program) lines[input.sourceName] = std::make_unique<LineMap>(input.sourceText);
    std::vector<Shown> got;
    for (const auto& [name, diagnostics] : found) {
      for (const json& d : diagnostics) {
        Shown s;
        // A note without a place stands at the start of the transform with
        // an empty range.
        const bool noPlace = d["severity"] == 3 && d["range"]["start"] == d["range"]["end"] &&
                             d["range"]["start"] == json({{"line", 0}, {"character", 0}});
        if (!noPlace) s.place = placeOf(name, *lines[name], d["range"]["start"]);
        s.kind = kindOf(d["severity"]);
        // The message's first line; the others are its notes without a place.
        const std::vector<std::string> message = linesOf(d["message"]);
        s.text = message.at(0);
        if (d.contains("code")) s.text += " [" + d["code"].get<std::string>() + "]";
        for (std::size_t i = 1; i < message.size(); ++i) s.notes.push_back(": " + message[i]);
        for (const json& r : d.value("relatedInformation", json::array())) {
          const std::string at = r["location"]["uri"];
          s.notes.push_back(placeOf(at, *lines[at], r["location"]["range"]["start"]) + ": " +
                            r["message"].get<std::string>());
        }
        std::sort(s.notes.begin(), s.notes.end());
        got.push_back(std::move(s));
      }
    }
    std::vector<Shown> expected = fromExpected(readText(dir / "expected.err"));
    for (Shown& s : expected) std::sort(s.notes.begin(), s.notes.end());
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    ++compared;
  }
  EXPECT_GT(compared, 40);
}

}  // namespace
}  // namespace kesp::lsp
