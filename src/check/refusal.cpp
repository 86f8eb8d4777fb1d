// SPDX-License-Identifier: MIT
// Refusals: the reader says only that it stopped and where its cursor was.
// The text around that place tells which of its few rules was broken, and
// often which standard-YAML construct the author wrote instead.
#include "check/refusal.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "check/code_lint.h"
#include "yaml/scanner.h"

namespace kesp::check {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isBreak(char c) { return c == '\n' || c == '\r'; }

bool isNameChar(char c) {
  const auto b = static_cast<unsigned char>(c);
  if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')) return true;
  return b == '_' || b == '*' || b == '+' || b == '@' || b == '-' || b >= 0x80;
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

std::string_view trimRight(std::string_view s) {
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// One line of the text: where it starts, its content (after indentation)
// and its end (before the line break).
struct Line {
  std::size_t start = 0;
  std::size_t content = 0;
  std::size_t end = 0;
  bool blank() const { return content == end; }
};

class Text {
 public:
  explicit Text(std::string_view text) : text_(text) {}

  Line lineAt(std::size_t offset) const {
    Line line;
    offset = std::min(offset, text_.size());
    std::size_t s = offset;
    while (s > 0 && !isBreak(text_[s - 1])) --s;
    line.start = s;
    std::size_t c = s;
    while (c < text_.size() && isBlank(text_[c])) ++c;
    std::size_t e = c;
    while (e < text_.size() && !isBreak(text_[e])) ++e;
    line.content = c;
    line.end = e;
    return line;
  }
  // The line before `line`, or false at the first one.
  bool previous(const Line& line, Line& out) const {
    if (line.start == 0) return false;
    std::size_t p = line.start - 1;  // the line break before it
    if (p > 0 && text_[p] == '\n' && text_[p - 1] == '\r') --p;
    out = lineAt(p);
    return true;
  }
  // The line after `line`, or false at the last one.
  bool next(const Line& line, Line& out) const {
    if (line.end >= text_.size()) return false;
    std::size_t p = line.end + 1;
    if (text_[line.end] == '\r' && p < text_.size() && text_[p] == '\n') ++p;
    out = lineAt(p);
    return true;
  }
  // The nearest line before `line` with content that is not a comment.
  bool previousContent(Line line, Line& out) const {
    while (previous(line, line)) {
      if (!line.blank() && text_[line.content] != '#') {
        out = line;
        return true;
      }
    }
    return false;
  }
  std::string_view content(const Line& line) const {
    return text_.substr(line.content, line.end - line.content);
  }
  std::string_view indentation(const Line& line) const {
    return text_.substr(line.start, line.content - line.start);
  }
  std::size_t width(const Line& line) const { return line.content - line.start; }
  // The value written on a line after its key's colon or its dash; empty
  // when there is none.
  std::string_view value(const Line& line) const {
    std::string_view rest = content(line);
    if (startsWith(rest, "-")) {
      rest.remove_prefix(1);
    } else {
      std::size_t n = 0;
      while (n < rest.size() && isNameChar(rest[n])) ++n;
      while (n < rest.size() && rest[n] == ' ') ++n;
      if (n == rest.size() || rest[n] != ':') return {};
      rest.remove_prefix(n + 1);
    }
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    return trimRight(rest);
  }

  char at(std::size_t offset) const { return offset < text_.size() ? text_[offset] : '\0'; }
  std::size_t size() const { return text_.size(); }

 private:
  std::string_view text_;
};

// What an indicator of a YAML block scalar other than plain `|` means.
std::string blockIndicatorHint(std::string_view indicator) {
  if (startsWith(indicator, "|-") || startsWith(indicator, "|+") ||
      (indicator.size() > 1 && indicator[1] >= '0' && indicator[1] <= '9')) {
    return "kesp knows only '|' as a block indicator, not YAML's " + quoted(trimRight(indicator)) +
           "; write '|' alone (the text keeps its last line break)";
  }
  return {};
}

// The cursor stopped right after `|` and blanks, at text on the same line.
std::string barHint(const Text& text, std::size_t bar, std::size_t stopped) {
  const Line line = text.lineAt(bar);
  const std::string_view indicator =
      std::string_view(text.content(line)).substr(bar - line.content);
  if (std::string hint = blockIndicatorHint(indicator); !hint.empty()) return hint;
  if (stopped >= text.size()) return "the '|' block has no lines: write its lines below it, indented";
  if (text.at(stopped) == '#') return "a comment after '|': move it to a line of its own";
  return "a value beginning with '|' is a block literal in kesp; quote the value ('| a | b |')";
}

// The header as the caller wants it written.
std::string headerFor(std::string_view expectedTag) {
  // A source document may carry any tag.
  return "--- !" + std::string(expectedTag.empty() ? std::string_view("NAME") : expectedTag);
}

Refusal explainHeader(const Text& text, std::size_t stopped, std::string_view expectedTag) {
  std::size_t p = stopped;
  while (p > 0 && isBlank(text.at(p - 1))) --p;
  if (p > 0 && text.at(p - 1) == '!') {
    if (text.at(stopped) == '!') {
      const std::string fix = "write one '!' and the name (" + headerFor(expectedTag) + ")";
      return {p - 1, "'!!' begins a YAML tag handle, which kesp does not read: " + fix};
    }
    return {stopped, "write the tag's name right after '!' (" + headerFor(expectedTag) + ")"};
  }
  // The body's first line is `|` with more on its line.
  if (p > 0 && text.at(p - 1) == '|') return {p - 1, barHint(text, p - 1, stopped)};
  return {stopped, {}};
}

Refusal explainType(const Text& text, std::size_t stopped) {
  const Line first = text.lineAt(0);
  const std::string_view head = text.content(first);
  if (stopped > 0) {
    return {stopped, "the header's tag names the document's type: '--- !KESP' for a transform, "
                     "'--- !VOLP' for a program"};
  }
  // A header further down is not read as one.
  Line line = first;
  for (std::size_t offset = 0; offset < text.size();) {
    line = text.lineAt(offset);
    if (line.start > 0 && startsWith(text.content(line), "--- !")) {
      return {line.content, "the header must be the file's first line"};
    }
    offset = line.end + 1;
  }
  if (startsWith(head, "---")) {
    return {first.content, "the header '---' has no tag: write '--- !KESP' for a transform, "
                           "'--- !VOLP' for a program"};
  }
  return {0, "the header line names the document's type: begin the file with '--- !KESP' (a "
             "transform) or '--- !VOLP' (a program)"};
}

// A line whose value is a `|` block.
bool opensBlock(const Text& text, const Line& line) {
  const std::string_view content = trimRight(text.content(line));
  if (content == "|") return true;
  if (!content.ends_with("|") || content.size() < 2) return false;
  const char before = content[content.size() - 2];
  return before == ' ' || before == ':' || before == '-';
}

// Does the text from `line` on begin with a name and ':'?
bool looksLikeEntry(std::string_view content) {
  std::size_t n = 0;
  while (n < content.size() && isNameChar(content[n])) ++n;
  if (n == 0 || content[0] == '-') return false;
  while (n < content.size() && content[n] == ' ') ++n;
  return n < content.size() && content[n] == ':';
}

// `line` is indented deeper than the block kesp reads it in: was it meant
// to be inside a `|` block that ended early?
bool explainBlockEnd(const Text& text, const Line& line, Refusal& out) {
  std::size_t narrowest = text.width(line);
  Line header = line;
  bool found = false;
  while (text.previous(header, header)) {
    if (header.blank()) continue;
    if (opensBlock(text, header) && text.width(header) < narrowest) {
      found = true;
      break;
    }
    narrowest = std::min(narrowest, text.width(header));
    if (narrowest == 0) return false;
  }
  if (!found) return false;
  Line first;
  if (!text.next(header, first) || first.blank()) return false;
  const std::size_t level = text.width(first);
  // The first line from there on that ends the block.
  for (Line cur = first; text.next(cur, cur) && cur.start < line.start;) {
    if (text.width(cur) < level) {
      if (!cur.blank()) return false;
      // Reading stopped here, but the empty line above is what to fix.
      out = {line.content,
             "an empty line ends a '|' block in kesp, so the lines after it are read out of "
             "place; indent the empty line like the block, or remove it",
             cur.start, "the '|' block ends at this empty line"};
      return true;
    }
  }
  if (text.width(line) < level) {
    out = {line.content, "a line less indented than the first line of its '|' block ends the "
                         "block; indent it like the first line"};
    return true;
  }
  return false;
}

std::string columns(std::size_t n) {
  return n == 1 ? std::string("one column") : std::to_string(n) + " columns";
}

// A '- ' item deeper than the innermost block open there, under a '- ' item:
// one of the two is out of line with their siblings.
bool explainItemDepth(const Text& text, const Line& line, Refusal& out) {
  Line above;
  if (!startsWith(text.content(line), "-") || !text.previousContent(line, above) ||
      !startsWith(text.content(above), "-")) {
    return false;
  }
  const std::size_t deep = text.width(line);
  const std::size_t shallow = text.width(above);
  if (shallow >= deep) return false;
  // Items before `above` at this line's indentation: `above` left their
  // list and was read one level out, so this line found no list to join.
  for (Line cur = above; text.previousContent(cur, cur);) {
    if (text.width(cur) > deep) continue;
    if (text.width(cur) < deep || !startsWith(text.content(cur), "-")) break;
    out = {above.content,
           "this '- ' item is " + columns(deep - shallow) +
               " less indented than the items before it: kesp reads it one level out (in a "
               "hash, as an entry with the empty key), not as one of them; indent it like them",
           line.content, "kesp stopped here: after that item, nothing open is this deep"};
    return true;
  }
  out = {line.content, "this '- ' item is " + columns(deep - shallow) +
                           " deeper than the item above, its sibling: kesp reads it as that "
                           "item's value continued; indent it like its siblings"};
  return true;
}

// After the dash or colon: a tab, which spaces skipping stops at.
bool tabAfterIndicator(const Text& text, const Line& line) {
  const std::string_view content = text.content(line);
  std::size_t n = 0;
  if (startsWith(content, "-")) {
    n = 1;
  } else {
    while (n < content.size() && isNameChar(content[n])) ++n;
    while (n < content.size() && content[n] == ' ') ++n;
    if (n == 0 || n == content.size() || content[n] != ':') return false;
    ++n;
  }
  while (n < content.size() && content[n] == ' ') ++n;
  return n < content.size() && content[n] == '\t';
}

// A line indented deeper than any block open there.
Refusal explainDeeper(const Text& text, const Line& line) {
  const std::size_t at = line.content;
  if (text.indentation(line).find('\t') != std::string_view::npos) {
    return {at, "indented with a tab, which kesp counts as 256 columns: indent with spaces"};
  }
  Refusal block{};
  if (explainBlockEnd(text, line, block)) return block;

  Line above;
  if (!text.previousContent(line, above)) return {at, {}};
  if (text.width(above) == text.width(line)) {
    // The line above stands at the same depth and was read at an outer level.
    return {at, "indented between two levels: kesp read the line above at the outer level; indent "
                "these lines like one of the levels above"};
  }
  if (tabAfterIndicator(text, above)) {
    return {at, std::string("a tab after the ") +
                    (startsWith(text.content(above), "-") ? "'-'" : "':'") +
                    " above makes the rest of that line text (a call written there is not "
                    "called), so the lines below cannot belong to it; write a space in place of "
                    "the tab"};
  }
  const std::string_view value = text.value(above);
  if (!value.empty()) {
    switch (value.front()) {
      case '>':
        return {at, "'>' begins a YAML folded block, which kesp does not read: write '|' (kesp "
                    "keeps the line breaks) or one line"};
      case '&':
        return {at, "'&' begins a YAML anchor, which kesp does not read: remove it"};
      case '!':
        return {at, "'!' begins a YAML tag, which kesp does not read: remove it"};
      case '*':
        return {at, "'*' begins a YAML alias, which kesp does not read: write the value out"};
      case '[':
      case '{':
        if (value.back() != ']' && value.back() != '}') {
          return {at, "a YAML flow collection over several lines, which kesp does not read: "
                      "write it as '- ' items or 'key: value' lines"};
        }
        break;
      case '\'':
      case '"':
        if (value.size() == 1 || value.back() != value.front()) {
          return {at, "a quoted value over several lines: kesp values are one line each; join "
                      "the lines"};
        }
        break;
      default: break;
    }
  }
  if (Refusal item{}; explainItemDepth(text, line, item)) return item;
  if (looksLikeEntry(text.content(line))) {
    return {at, "indented deeper than the entry above, which has a value: indent it like that entry"};
  }
  return {at, "a value continued on the next line: kesp values are one line each; join the "
              "lines, or write a '|' block"};
}

// The cursor stands at a line's first byte, which begins neither `-` nor a name.
std::string badStartHint(const Text& text, const Line& line, std::size_t at) {
  const std::string_view content = text.content(line);
  const char c = text.at(at);
  if (at == line.start && isBlank(c)) return "the body's first line is indented: remove its indentation";
  if (c == '\'' || c == '"') {
    return "a quoted key: kesp's keys are names written without quotes (letters, digits and "
           "_ * + @ -)";
  }
  if (trimRight(content) == "...") return "'...' ends a YAML document; kesp does not read it: remove it";
  if (c == '.') return "a line cannot begin with '.'";
  if (startsWith(content, "<<")) {
    return "'<<' is a YAML merge key, which kesp does not read: write the merged entries out";
  }
  if (c == '?') return "'?' begins a YAML complex key, which kesp does not read: write the key as a name";
  if (c == '%') return "a YAML directive, which kesp does not read: remove it";
  if (c == '[' || c == '{') {
    return "a YAML flow collection, which kesp does not read: write it as '- ' items or "
           "'key: value' lines";
  }
  if (c == '&' || c == '!') return "a YAML anchor or tag, which kesp does not read: remove it";
  if (content.find(':') == std::string_view::npos) {
    return "a line of text with no key: kesp values are one line each; join it to the value "
           "above, or write 'key: value'";
  }
  return "a key cannot begin with " + quoted(std::string_view(&c, 1)) +
         ": keys are names (letters, digits and _ * + @ -)";
}

// The cursor stands after a name and its spaces, at a byte that is not ':'.
Refusal explainAfterName(const Text& text, const Line& line, std::size_t stopped) {
  const char c = text.at(stopped);
  std::size_t nameEnd = stopped;
  while (nameEnd > line.content && text.at(nameEnd - 1) == ' ') --nameEnd;
  if (c == '\t') return {stopped, "a tab between a key and its colon: remove it"};
  if (stopped >= line.end) {
    return {line.content, "a line with no ':' after its name: kesp values are one line each; join "
                          "it to the value above, or write 'key: value'"};
  }
  const std::string_view rest = std::string_view(text.content(line)).substr(stopped - line.content);
  if (rest.find(':') == std::string_view::npos) {
    return {line.content, "a line with no ':' after its name: kesp values are one line each; join "
                          "it to the value above, or write 'key: value'"};
  }
  if (nameEnd < stopped) {
    return {nameEnd, "a blank cannot stand in a key: keys are names (letters, digits and _ * + @ -)"};
  }
  return {stopped, quoted(std::string_view(&c, 1)) +
                       " cannot stand in a key: keys are names (letters, digits and _ * + @ -)"};
}

// The body begins on the header's line when more than the tag follows
// '---'. Reading stopped there: what follows the tag is what to move.
bool explainHeaderLine(const Text& text, std::size_t stopped, Refusal& out) {
  // After the byte-order mark, if there is one.
  std::size_t p = text.at(0) == '\xEF' && text.at(1) == '\xBB' && text.at(2) == '\xBF' ? 3 : 0;
  if (text.at(p) != '-' || text.at(p + 1) != '-' || text.at(p + 2) != '-') return false;
  p += 3;
  while (text.at(p) == ' ') ++p;
  const bool tagged = text.at(p) == '!';
  if (tagged) {
    ++p;
    while (text.at(p) == ' ') ++p;
    while (p < text.size() && isNameChar(text.at(p))) ++p;
    while (text.at(p) == ' ') ++p;
  }
  const Line line = text.lineAt(p);
  if (line.start != 0 || stopped < p || stopped > line.end || p >= line.end) return false;
  if (text.at(p) == '\t') {
    out = {p,
           "a tab after the header's '---' or tag: kesp reads the rest of the line as the "
           "body's first line, and a line cannot begin with a tab; write a space in place of "
           "the tab, or begin the body on the next line"};
    return true;
  }
  // An entry or an item written there is the body's first line, as meant;
  // so, likely, is a key kesp cannot read.
  const std::string_view rest = std::string_view(text.content(line)).substr(p - line.content);
  if (startsWith(rest, "-")) return false;
  if (!isNameChar(rest.front())) {
    out = {p, badStartHint(text, line, p)};
    return true;
  }
  if (rest.find(':') != std::string_view::npos) return false;
  out = {p, std::string(tagged ? "text after the header's tag" : "text after the header's '---'") +
                ": kesp reads it as the body's first line; move it to a line of its own below "
                "the header, or remove it"};
  return true;
}

// Reads the text again as kesp's reader does, up to where it stops: was the
// line at `stopped` indented deeper than the innermost block open there?
// (The cursor then stands at the line's content, as it does for a line that
// begins with neither '-' nor a name; only the open levels tell them apart.)
bool stoppedDeeper(std::string_view source, std::size_t stopped, std::size_t lineStart) {
  Yaml_Scanner s;
  bool ok = scannerInit(s, source);
  while (ok && s.token.kind != End) ok = scannerNext(s);
  bool deeper = false;
  if (!ok && s.cursor && std::size_t(s.cursor - source.data()) == stopped && s.stackCount > 0) {
    // The width as the reader measures it: a tab moves to the next multiple of 256.
    std::int64_t w = 0;
    for (std::size_t i = lineStart; i < stopped; ++i) {
      w = source[i] == '\t' ? (w & ~std::int64_t{0xFF}) + 256 : w + 1;
    }
    deeper = w > s.stack[s.stackCount - 1];
  }
  scannerRelease(s);
  return deeper;
}

}  // namespace

Refusal explainRefusal(std::string_view source, std::size_t stopped, std::string_view message,
                       std::string_view expectedTag) {
  const Text text(source);
  stopped = std::min(stopped, source.size());
  if (message == "YAML Type Error") return explainType(text, stopped);
  if (message == "YAML Initialization Error") return explainHeader(text, stopped, expectedTag);
  if (message != "YAML Error") return {stopped, {}};
  if (Refusal header{}; explainHeaderLine(text, stopped, header)) return header;

  // Right after `|` and blanks: more text on the indicator's line.
  std::size_t back = stopped;
  while (back > 0 && isBlank(text.at(back - 1))) --back;
  if (back > 0 && text.at(back - 1) == '|' && (stopped == source.size() || !isBreak(text.at(stopped)))) {
    return {back - 1, barHint(text, back - 1, stopped)};
  }

  const Line line = text.lineAt(stopped);
  if (stopped == line.content && stopped > line.start && stopped < source.size() &&
      stoppedDeeper(source, stopped, line.start)) {
    return explainDeeper(text, line);
  }
  Line above;
  // The first line of a `|` block, not deeper than its key.
  if (text.previous(line, above) && opensBlock(text, above) &&
      (stopped == line.content || (line.blank() && stopped >= line.start))) {
    if (line.blank()) {
      return {line.start, "a '|' block cannot begin with an empty line: begin it with its first "
                          "line of text, indented deeper than its key"};
    }
    return {line.content, "the first line of a '|' block must be indented deeper than its key"};
  }
  // At the end of the input, a last line without its line break is still read.
  if (stopped >= source.size() && line.blank()) return {stopped, {}};

  const char c = text.at(stopped);
  if (stopped == line.start && isBlank(c)) return {line.content, badStartHint(text, line, stopped)};
  if (stopped == line.content) return {stopped, badStartHint(text, line, stopped)};
  return explainAfterName(text, line, stopped);
}

}  // namespace kesp::check
