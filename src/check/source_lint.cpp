// SPDX-License-Identifier: MIT
// Source warnings: each scalar's text is read twice, once as kesp reads it
// (unquoteScalar over the whole line after the colon) and once as standard
// YAML would, and a warning is given only where the two readings part.
// Every node of the tree is a view into the text, so the line around a node
// is found from the node itself. Most values hold no byte that a rule looks
// at: a quick test of a few of their bytes passes them.
//
// A '|' block reads apart too (kesp keeps its indentation), but a file
// written for kesp uses blocks just so: the block is worth a word only in a
// file that shows it was written as standard YAML, by a construct of
// standard YAML that kesp reads otherwise (a flow collection, an anchor, a
// comment after a value, YAML's quoting ...). Slips anyone makes (trailing
// blanks, tabs) and what only kesp reads at all (`a: b: c`, `: ` in a
// value, text after a closing quote) show no such thing.
#include "check/source_lint.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check/byte_set.h"
#include "check/classes.h"
#include "check/code_lint.h"

namespace kesp::check {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isBreak(char c) { return c == '\n' || c == '\r'; }

// `key:` with nothing after its colon, and the next content line is the
// `- ` item at `dash`: the list YAML would put under the key.
bool listAtKeyIndentation(std::string_view text, std::string_view key, std::string_view dash) {
  const char* const end = text.data() + text.size();
  const char* p = key.data() + key.size();
  while (p < end && *p == ' ') ++p;
  if (p == end || *p != ':') return false;
  ++p;
  while (p < end && *p == ' ') ++p;
  if (p < end && !isBreak(*p)) return false;  // the key has a value of its own
  // Blank and comment lines may stand between.
  while (p < end) {
    while (p < end && isBreak(*p)) ++p;
    while (p < end && isBlank(*p)) ++p;
    if (p == end || *p != '#') break;
    while (p < end && !isBreak(*p)) ++p;
  }
  return p == dash.data();
}

// The bytes at which tail() may have something to say.
using TailBytes = ByteSet<'#', '\'', '"', '\\', '\t', ':'>;
// The first bytes of a value at which scalar() or plainValue() may.
using FirstBytes = ByteSet<'[', '{', '&', '*', '!', '>', '#', '-', '\'', '"'>;

constexpr std::string_view kBlockKept =
    "kesp keeps the indentation of every line of a '|' block in its value "
    "(YAML removes the block's indentation)";

// A piece of the text short enough to quote in a message.
std::string excerpt(std::string_view piece) {
  constexpr std::size_t kMax = 32;
  if (piece.size() <= kMax) return quoted(piece);
  return quoted(std::string(piece.substr(0, kMax)) + "...");
}

class Linter {
 public:
  Linter(std::string_view text, bool quickPass, FindingSink* sink)
      : text_(text), quickPass_(quickPass), sink_(sink) {}

  void run(const Yaml_Element* root);
  Findings take() { return std::move(findings_); }

 private:
  struct Entry {
    std::string_view key;  // a name, or the empty view at a list item's dash
    const Yaml_Element* node;
  };

  bool inText(std::string_view piece) const {
    return piece.data() && piece.data() >= text_.data() &&
           piece.data() + piece.size() <= text_.data() + text_.size();
  }
  std::size_t offsetOf(const char* p) const { return std::size_t(p - text_.data()); }
  const char* end() const { return text_.data() + text_.size(); }
  // The rest of p's line, without its line break.
  std::string_view restOfLine(const char* p) const {
    const char* q = p;
    while (q < end() && !isBreak(*q)) ++q;
    return {p, std::size_t(q - p)};
  }
  // `redis:7`, `12:30`, `https://x` after the key `key`, which views the
  // text: text to YAML, which needs a blank after the colon of a mapping.
  bool gluedColon(std::string_view key) const {
    const char* colon = key.data() + key.size();
    while (colon < end() && *colon == ' ') ++colon;
    return end() - colon > 1 && !isBlank(colon[1]) && !isBreak(colon[1]);
  }
  bool sameLine(const char* a, const char* b) const {
    for (const char* p = a; p < b; ++p) {
      if (isBreak(*p)) return false;
    }
    return true;
  }
  // The message is made only when the sink wants the warning: a source of
  // a million slips costs a count, not a million texts.
  template <class Text>
  void warn(const char* at, std::string_view warningClass, Text&& message) {
    const std::size_t offset = offsetOf(at);
    if (warningClass == classes::kBlockIndent && sink_) {
      // Said only once the walk knows the file shows standard YAML.
      blocks_.push_back(offset);
      return;
    }
    emit(offset, warningClass, std::forward<Text>(message));
  }
  template <class Text>
  void emit(std::size_t offset, std::string_view warningClass, Text&& message) {
    if (!sink_) {
      findings_.push_back(
          {offset, Severity::Warning, std::string(std::forward<Text>(message)), warningClass});
    } else if (sink_->wants(offset, warningClass)) {
      sink_->take(
          {offset, Severity::Warning, std::string(std::forward<Text>(message)), warningClass});
    }
  }
  // A warning about a construct of standard YAML: the file was written as
  // standard YAML, and its '|' blocks are warned about too.
  template <class Text>
  void yamlHabit(const char* at, std::string_view warningClass, Text&& message) {
    warn(at, warningClass, std::forward<Text>(message));
    yamlHabits_ = true;
  }

  void enterHash(const Yaml_Hash* hash);
  inline bool quiet(std::string_view value) const;
  void hashEntries(const Yaml_Hash* hash);
  void compactHash(const Entry& e, const Yaml_Hash* hash);
  // Out of line: the walk's loop keeps only the quick test.
  [[gnu::noinline]] void scalar(const Entry& e, std::string_view value);
  void plainValue(std::string_view value);
  void quotedValue(std::string_view value);
  void tail(std::string_view value, std::size_t from);

  std::string_view text_;
  bool quickPass_;
  FindingSink* sink_;  // null: the findings are kept for take()
  Findings findings_;
  std::vector<std::size_t> blocks_;  // the '|' of each block, in the walk's order
  struct Cursor {
    const Yaml_Element* node;
    bool isHash;
    std::size_t next;  // the entry or item to visit next
  };
  std::vector<Cursor> cursors_;
  std::set<const char*> compactLines_;  // lines already warned for a nested hash
  std::string_view lastCompactLine_;    // the last of them, without its line break
  bool yamlHabits_ = false;
};

void Linter::run(const Yaml_Element* root) {
  // An explicit stack: sources nest as deep as their text allows. It holds
  // where the walk stands in each open hash or list, not their entries, so
  // a list of many items costs it one place.
  std::vector<Cursor>& open = cursors_;
  if (root->isHash()) {
    enterHash(static_cast<const Yaml_Hash*>(root));
  } else if (root->isList()) {
    open.push_back({root, false, 0});
  }
  while (!open.empty()) {
    Cursor& at = open.back();
    // The scalars up to the next hash or list are taken in one go.
    Entry e{{}, nullptr};
    if (at.isHash) {
      const auto* hash = static_cast<const Yaml_Hash*>(at.node);
      const Yaml_Keys keys = hash->getKeys();
      std::size_t i = at.next;
      if (i < keys.size()) {
        // The value beside its key, when the hash keeps them so: asking the
        // table would build one for every hash of the source.
        const Yaml_Items values = hash->getValues();
        const bool paired = values.size() == keys.size();
        for (; i < keys.size(); ++i) {
          e = {keys[i], paired ? values[i] : hash->get(keys[i])};
          if (!e.node->isScalar()) break;
          const std::string_view value = e.node->getText();
          if (!(quickPass_ && quiet(value))) scalar(e, value);
        }
      }
      if (i == keys.size()) {
        open.pop_back();
        continue;
      }
      at.next = i + 1;
    } else {
      const Yaml_Items items = at.node->getItems();
      std::size_t i = at.next;
      for (; i < items.size(); ++i) {
        // A list item keeps no key; its node still marks where it stands.
        e = {{}, items[i]};
        if (!e.node->isScalar()) break;
        const std::string_view value = e.node->getText();
        if (!(quickPass_ && quiet(value))) scalar(e, value);
      }
      if (i == items.size()) {
        open.pop_back();
        continue;
      }
      at.next = i + 1;
    }
    // `at` may move from here.
    if (e.node->isHash()) {
      const auto* hash = static_cast<const Yaml_Hash*>(e.node);
      compactHash(e, hash);
      enterHash(hash);
    } else if (e.node->isList()) {
      open.push_back({e.node, false, 0});
    }
  }
  if (yamlHabits_) {
    for (const std::size_t offset : blocks_) emit(offset, classes::kBlockIndent, kBlockKept);
  } else {
    std::erase_if(findings_,
                  [](const Finding& f) { return f.warningClass == classes::kBlockIndent; });
  }
}

// A hash the walk goes into: its warnings about its own entries come
// before those of what they hold.
void Linter::enterHash(const Yaml_Hash* hash) {
  hashEntries(hash);
  cursors_.push_back({hash, true, 0});
}

// `key:` with nothing after it, then `- x` lines at the key's indentation:
// YAML's list under the key, kesp's empty value and entries with empty keys.
void Linter::hashEntries(const Yaml_Hash* hash) {
  const Yaml_Keys keys = hash->getKeys();
  // Each pair of neighbours, asked first whether the second is a dash's.
  for (std::size_t i = 1; i < keys.size(); ++i) {
    const std::string_view key = keys[i - 1];
    const std::string_view next = keys[i];
    if (!next.empty() || key.empty() || !inText(key) || !inText(next)) continue;
    if (!listAtKeyIndentation(text_, key, next)) continue;
    yamlHabit(next.data(), classes::kListIndent,
              "YAML reads these '- ' items as the list of " + quoted(key) + "; kesp reads " +
                  quoted(key) +
                  " as empty and the items as entries with empty keys; "
                  "indent the items under the key");
  }
}

// A hash that begins on its key's line: kesp's compact nested hash.
void Linter::compactHash(const Entry& e, const Yaml_Hash* hash) {
  const Yaml_Keys keys = hash->getKeys();
  if (keys.empty() || !inText(keys.front())) return;
  const std::string_view inner = keys.front();
  // `- name: x` is a list item's hash, as meant: its line is not kept, and
  // costs the set nothing.
  if (e.key.empty() && !gluedColon(inner)) return;

  // The entry's own place: its key, or for a list item the dash before it.
  const char* from = nullptr;
  if (!e.key.empty() && inText(e.key)) {
    from = e.key.data();
  } else {
    const char* p = inner.data();
    while (p > text_.data() && !isBreak(p[-1]) && p[-1] != '-') --p;
    if (p == text_.data() || p[-1] != '-') return;
    from = p - 1;
  }
  if (!sameLine(from, inner.data())) return;
  // The walk goes in the text's order, so the hashes of one line come one
  // after another: asking the last line warned first spares a chain of them
  // on one line a walk back to its start at every level.
  if (inText(lastCompactLine_) && from >= lastCompactLine_.data() &&
      from < lastCompactLine_.data() + lastCompactLine_.size()) {
    return;
  }
  const char* lineStart = from;
  while (lineStart > text_.data() && !isBreak(lineStart[-1])) --lineStart;
  if (compactLines_.count(lineStart)) return;  // one word per line
  lastCompactLine_ = restOfLine(lineStart);
  if (gluedColon(inner)) {
    const std::string_view written = restOfLine(inner.data());
    yamlHabit(inner.data(), classes::kNestedHash,
              "kesp reads " + excerpt(written) + " as a nested hash under " + quoted(inner) +
                  " (YAML: text, as no blank follows the colon); quote the value");
  } else {
    warn(inner.data(), classes::kNestedHash,
         "kesp reads this value as a nested hash under " + quoted(inner) +
             ", not as text; quote the value if it is text");
  }
  compactLines_.insert(lineStart);
}

// True when scalar() would find nothing in `value`, as told by a few of its
// bytes: the text of no '|' block (which begins after a line break), and
// neither its first byte, nor its last (trailing blanks), nor any byte that
// tail() looks at gives a rule anything to read. False tells nothing.
bool Linter::quiet(std::string_view value) const {
  // scalar()'s own first returns: a view into no text or at its first byte
  // (which has none before it), and an empty value.
  if (!(value.data() > text_.data() && value.data() + value.size() <= end())) return true;
  if (value.empty()) return true;
  if (isBreak(value.data()[-1])) return false;
  return !FirstBytes::has(value.front()) && !isBlank(value.back()) &&
         !TailBytes::foundIn(value, end());
}

void Linter::scalar(const Entry& e, std::string_view value) {
  if (!inText(value) || value.data() == text_.data()) return;
  const char before = value.data()[-1];
  if (isBreak(before)) {
    // A `|` block: its text begins on the line after the indicator.
    if (value.empty() || !isBlank(value.front())) return;
    const char* p = value.data() - 1;
    while (p > text_.data() && isBreak(*p)) --p;
    while (p > text_.data() && isBlank(*p)) --p;
    if (*p != '|') return;
    warn(p, classes::kBlockIndent, kBlockKept);
    return;
  }
  if (value.empty()) return;
  // `---` after the first line: a list item whose text is "--".
  if (e.key.empty() && before != ' ' && value.substr(0, 2) == "--" && value.data()[-1] == '-' &&
      (value.size() == 2 || isBlank(value[2]))) {
    yamlHabit(value.data() - 1, classes::kYamlSyntax,
              "kesp reads '---' as the header only on the first line; here it is "
              "a list item '--' (YAML: a new document); remove it, or move it to "
              "the first line");
    return;
  }
  if (value.front() == '\'' || value.front() == '"') {
    quotedValue(value);
  } else {
    plainValue(value);
  }
}

void Linter::plainValue(std::string_view value) {
  const char* at = value.data();
  switch (value.front()) {
    case '[':
      yamlHabit(at, classes::kYamlSyntax,
                "a YAML flow sequence '[...]' is text for kesp; write the items as '- ' lines "
                "under the key, or quote the text");
      return;
    case '{':
      yamlHabit(at, classes::kYamlSyntax,
                "a YAML flow mapping '{...}' is text for kesp; write one 'key: value' line each "
                "under the key, or quote the text");
      return;
    case '&':
      yamlHabit(at, classes::kYamlSyntax,
                "'&' begins a YAML anchor; kesp has none and reads it as text; remove it");
      return;
    case '*':
      yamlHabit(at, classes::kYamlSyntax,
                "'*' begins a YAML alias; kesp has none and reads it as text; write the value "
                "out, or quote it");
      return;
    case '!':
      yamlHabit(at, classes::kYamlSyntax,
                "'!' begins a YAML tag; kesp reads it as text; remove it, or quote the value");
      return;
    case '>':
      yamlHabit(at, classes::kYamlSyntax,
                "'>' begins a YAML folded block; kesp reads it as text; write the value on one "
                "line, or as a '|' block");
      return;
    case '#':
      if (isBlank(at[-1])) {
        yamlHabit(at, classes::kComment,
                  "kesp keeps a comment after a key as its value (YAML: an empty value); move the "
                  "comment to a line of its own");
      }
      return;
    case '-':
      if (value.size() > 1 && isBlank(value[1])) {
        yamlHabit(at, classes::kYamlSyntax,
                  "'- ' after a key or dash is a nested list in YAML; kesp reads it as text; "
                  "write the inner items on lines of their own, indented below");
        return;
      }
      break;
    default: break;
  }
  tail(value, 0);
}

// The part of a one-line value from `from` on, where YAML's plain text
// rules apply: a comment ends it, trailing blanks are dropped, quotes and
// backslashes are kept. The first place where kesp's reading parts gets
// the warning.
void Linter::tail(std::string_view value, std::size_t from) {
  std::size_t last = value.size();
  while (last > from && isBlank(value[last - 1])) --last;
  const auto look = [&value](std::size_t i) { return static_cast<int>(TailBytes::has(value[i])); };
  for (std::size_t i = from; i < last; ++i) {
    // Four bytes at a time while none of them is one to look at.
    while (i + 4 <= last && !(look(i) | look(i + 1) | look(i + 2) | look(i + 3))) i += 4;
    if (i == last) break;
    const char c = value[i];
    if (!TailBytes::has(c)) continue;
    const char* at = value.data() + i;
    if (c == '#' && i > 0 && isBlank(value[i - 1])) {
      yamlHabit(at, classes::kComment,
                "kesp keeps a comment after a value as part of the value; move the comment to a "
                "line of its own (or quote the value if the '#' is meant)");
      return;
    }
    if (c == '\'' || c == '"') {
      yamlHabit(at, classes::kQuoting,
                "kesp removes quote characters inside a value (YAML keeps them here); quote the "
                "whole value with the other kind of quote");
      return;
    }
    if (c == '\\') {
      yamlHabit(at, classes::kQuoting,
                "kesp reads a backslash in a value as an escape (YAML keeps it here); put the "
                "value in single quotes");
      return;
    }
    if (c == '\t') {
      // A tab right before a comment is the comment's business.
      std::size_t j = i;
      while (j < last && isBlank(value[j])) ++j;
      if (j < last && value[j] == '#') continue;
      warn(at, classes::kTab,
           "a tab in a value: kesp keeps it as part of the text; write a space instead");
      return;
    }
    if (c == ':' && (i + 1 == value.size() || isBlank(value[i + 1]))) {
      warn(at, classes::kNestedHash,
           "YAML reads ': ' inside a value as a nested mapping (an error there); kesp reads "
           "text; quote the value");
      return;
    }
  }
  if (last < value.size()) {
    warn(value.data() + last, classes::kTrailingBlank,
         "kesp keeps trailing blanks in the value (YAML drops them); remove them");
  }
}

void Linter::quotedValue(std::string_view value) {
  const char quote = value.front();
  std::size_t i = 1;
  for (; i < value.size(); ++i) {
    const char c = value[i];
    const char* at = value.data() + i;
    if (quote == '\'') {
      if (c != '\'') continue;
      if (i + 1 < value.size() && value[i + 1] == '\'') {
        yamlHabit(at, classes::kQuoting,
                  "kesp reads '' inside single quotes as a closing and an opening quote, so the "
                  "quote character is lost; write the value in double quotes");
        return;
      }
      break;
    }
    if (c == '"') break;
    if (c != '\\') continue;
    if (i + 1 == value.size()) break;
    const char escape = value[++i];
    // kesp knows \n \r \t \xHH and takes any other escaped byte as itself:
    // these mean the same to YAML.
    bool alike = escape == 'n' || escape == 'r' || escape == 't' || escape == '\\' ||
                 escape == '"' || escape == '/' || escape == ' ' || escape == '\t';
    if (escape == 'x') {
      const auto hex = [](char h) {
        return (h >= '0' && h <= '9') || (h >= 'a' && h <= 'f') || (h >= 'A' && h <= 'F');
      };
      alike = i + 2 < value.size() && hex(value[i + 1]) && hex(value[i + 2]);
      if (alike) i += 2;
    }
    if (!alike) {
      yamlHabit(at, classes::kQuoting,
                "kesp reads the escape " + quoted(value.substr(i - 1, 2)) +
                    " differently from YAML (kesp knows \\n, \\r, \\t and \\xHH); write the "
                    "character itself, or \\xHH");
      return;
    }
  }
  if (i >= value.size()) {
    warn(value.data(), classes::kQuoting,
         "the quote is not closed on its line (kesp values are one line each); "
         "close it");
    return;
  }
  // After the closing quote YAML allows blanks and a comment only.
  std::size_t j = i + 1;
  while (j < value.size() && isBlank(value[j])) ++j;
  if (j == value.size()) {
    if (j > i + 1) {
      warn(value.data() + i + 1, classes::kTrailingBlank,
           "kesp keeps the blanks after the closing quote in the value (YAML drops them); remove "
           "them");
    }
    return;
  }
  if (value[j] == '#' && j > i + 1) {
    yamlHabit(value.data() + j, classes::kComment,
              "kesp keeps a comment after a value as part of the value; move the "
              "comment to a line of its own");
    return;
  }
  warn(value.data() + j, classes::kQuoting,
       "kesp adds the text after the closing quote to the value (YAML refuses "
       "it); quote the whole value");
}

}  // namespace

Findings lintSource(std::string_view text, const Yaml_Element* root,
                    const SourceLintOptions& options) {
  Linter linter(text, options.quickPass, nullptr);
  if (root) linter.run(root);
  return linter.take();
}

void lintSource(std::string_view text, const Yaml_Element* root, FindingSink& sink,
                const SourceLintOptions& options) {
  Linter linter(text, options.quickPass, &sink);
  if (root) linter.run(root);
}

std::optional<Finding> explainRepeatedKey(std::string_view text, const Yaml_Element* root,
                                          const Yaml_Element* hash) {
  (void)root;  // the hash's own keys tell all
  if (!hash || !hash->isHash()) return std::nullopt;
  const Yaml_Keys keys = static_cast<const Yaml_Hash*>(hash)->getKeys();
  const auto inText = [&](std::string_view piece) {
    return piece.data() && piece.data() >= text.data() &&
           piece.data() + piece.size() <= text.data() + text.size();
  };
  // Each key's first place, until one comes again: a wide hash that
  // repeats a key near its end is read once, not once a key. The places
  // stand in an open table by the key's hash, one slot a place.
  constexpr std::uint32_t kFree = UINT32_MAX;
  std::size_t slots = 2;
  while (slots < 2 * keys.size()) slots *= 2;
  std::vector<std::uint32_t> firstPlace(slots, kFree);
  const std::hash<std::string_view> hashOf;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    std::size_t slot = hashOf(keys[i]) & (slots - 1);
    while (firstPlace[slot] != kFree && keys[firstPlace[slot]] != keys[i]) {
      slot = (slot + 1) & (slots - 1);
    }
    if (firstPlace[slot] == kFree) {
      firstPlace[slot] = static_cast<std::uint32_t>(i);
      continue;
    }
    const std::size_t first = firstPlace[slot];
    if (!inText(keys[i])) return std::nullopt;
    const std::size_t offset = std::size_t(keys[i].data() - text.data());
    if (!keys[i].empty()) {
      return Finding{offset, Severity::Error,
                     "the second " + quoted(keys[i]) + " of this hash; write each key once"};
    }
    // The run of `- ` entries starts after a key with nothing after its colon?
    std::size_t start = first;
    while (start > 0 && keys[start - 1].empty()) --start;
    if (start > 0 && inText(keys[start - 1])) {
      const std::string_view owner = keys[start - 1];
      if (listAtKeyIndentation(text, owner, keys[start])) {
        return Finding{offset, Severity::Error,
                       "these '- ' items stand at the indentation of " + quoted(owner) +
                           ", so kesp reads them as entries with empty keys of this hash; "
                           "indent the list under " +
                           quoted(owner)};
      }
    }
    return Finding{offset, Severity::Error,
                   "a second '- ' item in a hash: kesp gives each one the empty key; "
                   "write the items as a list under a key of their own"};
  }
  return std::nullopt;
}

}  // namespace kesp::check
