// SPDX-License-Identifier: MIT
// kesp-check's source checks on one file, for the corpus comparison:
//   kesp_yaml_corpus_lint FILE         warnings as FILE:LINE:COL: warning: MESSAGE,
//                                      or the refusal as FILE:LINE:COL: error: ...
//   kesp_yaml_corpus_lint --json FILE  one JSON object: the refusal (where reading
//                                      stopped and where the explanation points),
//                                      or the warnings and kesp's tree
// In the tree a hash lists each key once, at its first place, with the value
// kesp keeps (the last); every node carries the line it begins on.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_set>

#include "check/refusal.h"
#include "check/source_lint.h"
#include "yaml/element.h"
#include "yaml/error.h"
#include "yaml/load.h"
#include "yaml/position.h"
#include "yaml/scalar.h"

namespace {

using namespace kesp;

bool readFile(const char* name, std::string& text) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// JSON string; bytes of 0x80 and above are passed through for the reader
// to take as it can (the script decodes with surrogate escapes).
void putString(std::string& out, std::string_view s) {
  out += '"';
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || b == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", b);
      out += buf;
    } else {
      out += c;
    }
  }
  out += '"';
}

struct TreeWriter {
  const Yaml_LineIndex& lines;
  std::string out;

  unsigned lineOf(std::string_view piece) const {
    if (!lines.contains(piece)) return 0;
    std::size_t offset = lines.offsetOf(piece);
    const std::string_view text = lines.text();
    // A `|` block's text begins on the line after its indicator.
    if (offset > 0 && (text[offset - 1] == '\n' || text[offset - 1] == '\r')) {
      return lines.position(offset - 1).line;
    }
    return lines.position(offset).line;
  }

  void node(const Yaml_Element* e) {
    out += "{\"l\":" + std::to_string(lineOf(Yaml_anchorOf(e)));
    if (e->isScalar()) {
      out += ",\"s\":";
      putString(out, unquoteScalar(e->getText()));
    } else if (e->isList()) {
      out += ",\"a\":[";
      bool first = true;
      for (const Yaml_Element* item : e->getItems()) {
        if (!first) out += ',';
        first = false;
        node(item);
      }
      out += ']';
    } else {
      const auto* hash = static_cast<const Yaml_Hash*>(e);
      out += ",\"h\":[";
      std::unordered_set<std::string_view> seen;
      bool first = true;
      for (const std::string_view key : hash->getKeys()) {
        if (!seen.insert(key).second) continue;
        if (!first) out += ',';
        first = false;
        out += '[';
        putString(out, key);
        out += ',' + std::to_string(lineOf(key)) + ',';
        node(hash->get(key));
        out += ']';
      }
      out += ']';
    }
    out += '}';
  }
};

std::string place(const Yaml_LineIndex& lines, std::size_t offset) {
  const Yaml_Position p = lines.position(offset);
  return std::to_string(p.line) + ":" + std::to_string(p.column);
}

}  // namespace

int main(int argc, char** argv) {
  const bool json = argc == 3 && std::strcmp(argv[1], "--json") == 0;
  if (argc != 2 && !json) {
    std::fprintf(stderr, "usage: kesp_yaml_corpus_lint [--json] FILE\n");
    return 2;
  }
  const char* name = argv[argc - 1];
  std::string text;
  if (!readFile(name, text)) {
    std::fprintf(stderr, "cannot read %s\n", name);
    return 2;
  }
  const Yaml_LineIndex lines(text);
  std::string out;
  try {
    const Yaml_Element* root = loadYaml("", text);
    const check::Findings findings = check::lintSource(text, root);
    if (json) {
      out = "{\"warnings\":[";
      bool first = true;
      for (const check::Finding& f : findings) {
        if (!first) out += ',';
        first = false;
        out += "[" + std::to_string(lines.position(f.offset).line) + ',' +
               std::to_string(lines.position(f.offset).column) + ',';
        putString(out, f.message);
        out += ']';
      }
      TreeWriter tree{lines, {}};
      tree.node(root);
      out += "],\"tree\":" + tree.out + "}\n";
    } else {
      for (const check::Finding& f : findings) {
        out += std::string(name) + ":" + place(lines, f.offset) + ": warning: " + f.message + "\n";
      }
    }
  } catch (const Yaml_Error& e) {
    const std::size_t stopped = e.offset() == Yaml_Error::kNoOffset ? 0 : e.offset();
    const check::Refusal r = check::explainRefusal(text, stopped, e.getMessage());
    if (json) {
      out = "{\"refused\":{\"message\":";
      putString(out, e.getMessage());
      out += ",\"hint\":";
      putString(out, r.hint);
      out += ",\"stopped\":" + std::to_string(lines.position(stopped).line) +
             ",\"line\":" + std::to_string(lines.position(r.offset).line) +
             ",\"column\":" + std::to_string(lines.position(r.offset).column) + "}}\n";
    } else {
      out = std::string(name) + ":" + place(lines, r.offset) + ": error: " + e.getMessage() +
            (r.hint.empty() ? "" : ": " + r.hint) + " (reading stopped at " +
            place(lines, stopped) + ")\n";
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
