// SPDX-License-Identifier: MIT
// The scanner reads an entry's line in one pass and takes a shortcut to the
// next content line; a byte-at-a-time model of the reading rules must give
// the same tokens, the same views (where each starts, how long, which are
// null), the same plain marks and, on a failure, the same stopping byte, on
// random documents of every kind of line.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "yaml/scanner.h"

namespace kesp {
namespace {

// A view as its place in the text and its length; "-" for a null view.
std::string place(std::string_view view, std::string_view text) {
  // A null view and an empty one must stay apart: an empty value at offset 5 prints "5+0", a
  // missing one "-". The offset below is a pointer difference, so text has to be the same buffer
  // the view was cut from.
  if (!view.data()) return "-";
  return std::to_string(view.data() - text.data()) + "+" + std::to_string(view.size());
}

std::string describe(Yaml_TokenKind kind, std::string_view key, std::string_view value,
                     std::string_view skipped, bool plain, std::string_view text) {
  // The closing kinds are written without their views, so whatever a token of these kinds holds in
  // key, value or skipped is not compared.
  if (kind == EndBlock || kind == End) return kind == End ? "End" : "E";
  return std::to_string(kind) + " k" + place(key, text) + " v" + place(value, text) + " s" +
         place(skipped, text) + (kind == Scalar ? (plain ? " plain" : " quoted") : "");
}

// The reading rules, one byte at a time.
class Model {
 public:
  explicit Model(std::string_view text) : t_(text) {}

  // The stream up to End, or up to a failure shown as "!" and its offset.
  std::string run() {
    std::string out;
    // init() already reads the first token, so the loop describes before it advances. When a step
    // fails, a token it had set is dropped and only the offset is shown: "a: 1\n  b: 2" gives the
    // BeginHash line and then "! 7", with no line for the value 1.
    bool ok = init();
    for (int guard = 0; ok && guard < 100000; ++guard) {
      out += describe(kind_, key_, value_, skipped_, plain_, t_) + "\n";
      if (kind_ == End) return out;
      ok = next();
    }
    return out + "! " + std::to_string(pos_) + "\n";
  }

 private:
  static constexpr std::string_view kNull{};

  // With from equal to to, the result still points into the text, so it shows as empty at a place,
  // unlike kNull.
  std::string_view at(std::size_t from, std::size_t to) const { return t_.substr(from, to - from); }
  bool is(char c) const { return pos_ < t_.size() && t_[pos_] == c; }
  static bool nameChar(unsigned char b) {
    // Bytes from 0x80 up all count, so a UTF-8 name passes without being decoded. A dot or a quote
    // does not, which is why ".bad: 1" fails.
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '_' ||
           b == '*' || b == '+' || b == '@' || b == '-' || b >= 0x80;
  }
  std::size_t nameLength(std::size_t p) const {
    // A dash may stand inside a name but not begin it: "x-1" has length 3, "-x" has length 0.
    if (p >= t_.size() || t_[p] == '-') return 0;
    std::size_t q = p;
    while (q < t_.size() && nameChar(static_cast<unsigned char>(t_[q]))) ++q;
    return q - p;
  }
  void skipSpaces() {
    while (is(' ')) ++pos_;
  }
  bool lineBreak() {
    const std::size_t from = pos_;
    // Takes "\r\n" as one break and a lone "\r" or "\n" as one too. At the end of the text nothing
    // is taken and the result is false.
    if (is('\r')) ++pos_;
    if (is('\n')) ++pos_;
    return pos_ != from;
  }
  std::string_view skipBlankLines() {
    const std::size_t start = pos_;
    // Start of the line being looked at. When content is found the position goes back here, not to
    // the content, so that the caller can still measure that line's indentation.
    std::size_t restart = pos_;
    bool comment = false;
    for (std::size_t p = pos_; p < t_.size(); ++p) {
      const char c = t_[p];
      if (c == '\r' || c == '\n') {
        comment = false;
        restart = p + 1;
      } else if (!comment && c == '#') {
        comment = true;
      } else if (!comment && c != ' ' && c != '\t') {
        pos_ = restart;
        return at(start, restart);
      }
    }
    pos_ = t_.size();
    return at(start, pos_);
  }
  std::int64_t measure() {
    std::int64_t w = 0;
    for (; pos_ < t_.size() && (t_[pos_] == ' ' || t_[pos_] == '\t'); ++pos_) {
      // A tab moves on to the next multiple of 256: two spaces and a tab measure 256, one more
      // space 257, a second tab instead 512.
      w = t_[pos_] == ' ' ? w + 1 : (w & ~std::int64_t{0xFF}) + 256;
    }
    return w;
  }
  void set(Yaml_TokenKind kind, std::string_view key = kNull, std::string_view value = kNull,
           std::string_view skipped = kNull, bool plain = false) {
    kind_ = kind;
    key_ = key;
    value_ = value;
    skipped_ = skipped;
    plain_ = plain;
  }
  bool closeLevels(std::int64_t w) {
    if (pos_ >= t_.size()) {
      state_ = 1;
      return true;
    }
    // After a finished value the next line may not be deeper than the open block, since only a key
    // or dash with nothing after it can open a block on the next line.
    if (w > stack_.back()) return false;
    state_ = 3;
    // The lowest level is 0 and w is never negative, so the stack cannot run empty here. With
    // levels 0, 2, 4 and w = 0, two are popped and state_ becomes 5. A width between levels is
    // accepted: with 0, 4 and w = 2, level 4 closes and the line belongs to level 0.
    while (stack_.back() > w) {
      stack_.pop_back();
      ++state_;
    }
    return true;
  }
  bool tail() {
    skipped_ = skipBlankLines();
    return closeLevels(measure());
  }

  bool init() {
    state_ = 2;
    if (t_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    if (t_.substr(pos_, 3) == "---") {
      pos_ += 3;
      skipSpaces();
      if (is('!')) {
        ++pos_;
        skipSpaces();
        const std::size_t n = nameLength(pos_);
        if (n == 0) return false;
        pos_ += n;
        skipSpaces();
      }
      // Up to two breaks are taken, the header's own and one blank line, so these bytes do not
      // show up in the first token's skipped view.
      lineBreak();
      lineBreak();
    }
    return next();
  }

  bool next() {
    // One EndBlock is owed for each step above 3. The levels were already popped in closeLevels(),
    // so the stack is left alone here.
    if (state_ > 3) {
      --state_;
      set(EndBlock);
      return true;
    }
    if (state_ == 1) {
      set(stack_.empty() ? End : EndBlock);
      // Popped only after the kind was chosen from the stack. The other way round, the last open
      // block would give End in place of its EndBlock.
      if (!stack_.empty()) stack_.pop_back();
      return true;
    }
    if (state_ == 2) {
      const std::string_view skipped = skipBlankLines();
      if (pos_ >= t_.size()) {
        set(Scalar, kNull, kNull, skipped);
        state_ = 1;
        return true;
      }
      if (is('|')) {
        ++pos_;
        skipSpaces();
        if (!lineBreak()) return false;
        set(Scalar, kNull, at(pos_, t_.size()), skipped);
        pos_ = t_.size();
        state_ = 1;
        return true;
      }
      set(is('-') ? BeginList : BeginHash, kNull, kNull, skipped);
      // The outermost block is at level 0 and the position stays at the line's start. An indented
      // first line, "  a: 1", therefore gives BeginHash and then fails in line(), where a space is
      // no name.
      stack_.push_back(0);
      state_ = 3;
      return true;
    }
    return line();
  }

  bool line() {
    const std::int64_t level = stack_.back();
    const std::size_t lineStart = pos_;
    std::string_view key;
    if (is('-')) {
      // A list entry has an empty key that points at its dash, not a null one.
      key = at(pos_, pos_);
      ++pos_;
    } else {
      const std::size_t n = nameLength(pos_);
      if (n == 0) return false;
      key = at(pos_, pos_ + n);
      pos_ += n;
      skipSpaces();
      if (!is(':')) return false;
      ++pos_;
    }
    skipSpaces();
    const std::size_t valueStart = pos_;
    if (is('\r') || is('\n')) {
      lineBreak();
      const std::string_view skipped = skipBlankLines();
      const std::int64_t w = measure();
      // Only a deeper line becomes the value. In "a:\n- x" the dash is at the key's own level, so
      // a gets an empty value and the dash is read as the next entry of the same block.
      if (w > level) {
        stack_.push_back(w);
        set(is('-') ? BeginList : BeginHash, key, kNull, skipped);
        return true;
      }
      set(Scalar, key, at(valueStart, valueStart), skipped, true);
      // Not tail(): the blank lines are already skipped and the indentation measured, and
      // measuring again from here would give 0.
      return closeLevels(w);
    }
    if (is('|')) {
      ++pos_;
      skipSpaces();
      if (!lineBreak()) return false;
      const std::size_t start = pos_;
      const std::int64_t blockLevel = measure();
      // The first line sets the literal's indentation and must be deeper than the entry. At the
      // end of the text the width is 0, so a "|" with nothing below it fails too.
      if (blockLevel <= level) return false;
      while (pos_ < t_.size()) {
        while (pos_ < t_.size() && !is('\r') && !is('\n')) ++pos_;
        if (pos_ >= t_.size()) break;
        lineBreak();
        const std::size_t next = pos_;
        // The value keeps its indentation and its last break, and stops before the first shallower
        // line. An empty line measures 0, so it ends the literal as well.
        if (measure() < blockLevel) {
          pos_ = next;
          break;
        }
      }
      set(Scalar, key, at(start, pos_));
      return tail();
    }
    std::size_t probe = pos_ + nameLength(pos_);
    if (probe != pos_) {
      while (probe < t_.size() && t_[probe] == ' ') ++probe;
      if (probe < t_.size() && t_[probe] == ':') {
        // A name and colon after the key open a block on the same line, its level being the column
        // of that name: "- id: 1" at level 0 opens level 2, which a following "  name: x" matches.
        // The position stays on the name for the next line() call. By the same rule "t: 12:30"
        // holds a hash with key 12.
        stack_.push_back(level + std::int64_t(pos_ - lineStart));
        set(BeginHash, key, kNull, kNull);
        return true;
      }
    }
    while (pos_ < t_.size() && !is('\r') && !is('\n')) ++pos_;
    // The value runs to the break, so trailing spaces, tabs and any "#" remain part of it.
    const std::string_view value = at(valueStart, pos_);
    const bool plain = value.find_first_of("'\"\\") == std::string_view::npos;
    set(Scalar, key, value, kNull, plain);
    lineBreak();
    return tail();
  }

  std::string_view t_;
  std::size_t pos_ = 0;
  // Indentations of the open blocks, innermost last. They rise strictly from 0, and line() relies
  // on there being at least one.
  std::vector<std::int64_t> stack_;
  // What next() does: 1 closes what is open and then ends, 2 reads the start of the document, 3
  // reads an entry, and a value above 3 owes that many EndBlock tokens less three.
  std::int64_t state_ = 0;
  Yaml_TokenKind kind_ = None;
  std::string_view key_, value_, skipped_;
  bool plain_ = false;
};

std::string scanned(std::string_view text) {
  Yaml_Scanner s;
  std::string out;
  bool ok = scannerInit(s, text);
  for (int guard = 0; ok && guard < 100000; ++guard) {
    const Yaml_Token& t = s.token;
    out += describe(t.kind, t.key, t.value, t.skipped, t.plain, text) + "\n";
    if (t.kind == End) break;
    ok = scannerNext(s);
  }
  // The cursor is compared with the model's pos_, so both must stop at the same byte, not merely
  // both fail.
  if (!ok) out += "! " + std::to_string(s.cursor - text.data()) + "\n";
  scannerRelease(s);
  return out;
}

// A random document: lines of every shape the rules tell apart, most of
// them well formed, at indentations that open, keep and close levels.
std::string randomDocument(std::mt19937& random) {
  static const char* const kNames[] = {"a",   "id", "name", "x-1",
                                       "k_2", "@m", "*p",   "\xC3\xA9t\xC3\xA9"};
  static const char* const kValues[] = {"1",
                                        "Ivan Garcia",
                                        "ivan.garcia@example.com",
                                        "'quoted'",
                                        "\"say \\\"hi\\\"\"",
                                        "it's",
                                        "a # b",
                                        "12:30",
                                        "b: c",
                                        "b : c: d",
                                        "- x",
                                        "-x",
                                        "x\t",
                                        "back\\slash",
                                        "  two spaces",
                                        "a:b",
                                        "c :",
                                        "\xC3\xA9: 1",
                                        ":",
                                        "."};
  static const char* const kBreaks[] = {"\n", "\n", "\n", "\r\n", "\r"};
  auto pick = [&](auto& options) { return std::string(options[random() % std::size(options)]); };
  std::string text;
  if (random() % 8 == 0) text += random() % 2 ? "--- !T" : "---";
  if (random() % 10 == 0) text = "\xEF\xBB\xBF" + text;
  if (!text.empty()) text += pick(kBreaks);
  const std::size_t lines = random() % 14;
  for (std::size_t i = 0; i < lines; ++i) {
    // One line in four is indented by 0 to 6 spaces, the others by 0, 2 or 4, so that levels often
    // match and sometimes fall between.
    std::string line(random() % 4 == 0 ? random() % 7 : 2 * (random() % 3), ' ');
    if (random() % 12 == 0) line += '\t';
    switch (random() % 12) {
      case 0: line += "# comment"; break;
      case 1: line.clear(); break;  // blank
      case 2: line += "-"; break;
      case 3: line += "- " + pick(kValues); break;
      case 4: line += pick(kNames) + ":"; break;
      case 5: line += pick(kNames) + ": |"; break;
      case 6: line += pick(kNames) + " : " + pick(kValues); break;
      case 7: line += random() % 2 ? ".bad: 1" : "'q': 1"; break;
      // Both shapes fail at the colon check: the first has no colon, and a tab before the colon is
      // not skipped as a space is.
      case 8: line += pick(kNames) + (random() % 2 ? " 1" : "\t: 1"); break;
      default: line += pick(kNames) + ": " + pick(kValues); break;
    }
    text += line;
    if (i + 1 < lines || random() % 2) text += pick(kBreaks);
  }
  return text;
}

TEST(ScannerModel, TokensViewsAndFailuresAgreeWithTheRules) {
  std::mt19937 random(14);
  int failed = 0;
  int ended = 0;
  for (int round = 0; round < 20000; ++round) {
    const std::string text = randomDocument(random);
    const std::string expected = Model(text).run();
    ASSERT_EQ(scanned(text), expected) << testing::PrintToString(text);
    // The description holds offsets, lengths and fixed words but no bytes of the document, so a
    // "!" in the input cannot be counted as a failure.
    failed += expected.find('!') != std::string::npos;
    ended += expected.find("End") != std::string::npos;
  }
  // Both outcomes were drawn often.
  EXPECT_GT(failed, 2000);
  EXPECT_GT(ended, 2000);
}

// A long list of records, as most documents are: entries whose values
// and breaks vary in every way the rules tell apart, now and then a line
// of another shape, indented one step too far, or cut short at the end.
std::string randomRecords(std::mt19937& random) {
  static const char* const kNames[] = {"id", "name", "e_mail", "x-1", "\xC3\xA9t\xC3\xA9", "k "};
  static const char* const kValues[] = {"100001",
                                        "Ivan Garcia",
                                        "ivan.garcia@example.com",
                                        "'quoted'",
                                        "\"q\\\"\"",
                                        "it's",
                                        "a # b",
                                        "12:30",
                                        "b: c",
                                        "-x",
                                        "- x",
                                        "x\t",
                                        " two",
                                        "|",
                                        "",
                                        ":",
                                        "a long value that runs past sixteen bytes and more"};
  static const char* const kOther[] = {"# comment", "",        "  ",          "\t",      "- ",
                                       "-",         "nested:", "  deeper: 1", ".bad: 1", "name 1"};
  static const char* const kBreaks[] = {"\n", "\n", "\n", "\r\n", "\r"};
  auto pick = [&](auto& options) { return std::string(options[random() % std::size(options)]); };
  const std::string br = pick(kBreaks);
  std::string text;
  const int records = 1 + random() % 12;
  for (int r = 0; r < records; ++r) {
    const int entries = 1 + random() % 6;
    for (int e = 0; e < entries; ++e) {
      std::string line = e == 0 ? "- " : "  ";
      // On a first entry this gives "-  id: 1", whose hash is at level 3. A next line at two
      // spaces then closes that hash and is read at level 0. On a later entry the extra space
      // usually makes the line too deep.
      if (random() % 30 == 0) line += ' ';
      if (random() % 25 == 0) line += pick(kOther);
      else line += pick(kNames) + ":" + (random() % 8 ? " " : "  ") + pick(kValues);
      text += line + (random() % 20 ? br : pick(kBreaks));
    }
  }
  // The cut may fall anywhere, even within a UTF-8 name or between "\r" and "\n", and may leave
  // nothing at all.
  if (random() % 3 == 0) text.resize(random() % (text.size() + 1));
  return text;
}

TEST(ScannerModel, LongListsOfRecordsAgreeWithTheRules) {
  std::mt19937 random(27);
  int failed = 0;
  int ended = 0;
  for (int round = 0; round < 20000; ++round) {
    const std::string text = randomRecords(random);
    const std::string expected = Model(text).run();
    ASSERT_EQ(scanned(text), expected) << testing::PrintToString(text);
    failed += expected.find('!') != std::string::npos;
    ended += expected.find("End") != std::string::npos;
  }
  // Both outcomes were drawn often.
  EXPECT_GT(failed, 2000);
  EXPECT_GT(ended, 2000);
}

// Lines whose name runs to the input's end, read from a block of exactly
// the input's length, so that the sanitizer build sees any byte read past
// it.
TEST(ScannerModel, ANameRunningToTheEndIsReadNoFurther) {
  const std::string name(70, 'n');
  for (const std::string& text : {"- " + name, name, "a: 1\n- " + name, "- a: 1\n  " + name,
                                  "- " + name + " ", "a: " + name}) {
    // A std::string keeps a NUL after its text, so a read one byte too far would still be inside
    // its storage. This block ends with the input's last byte.
    const std::unique_ptr<char[]> exact(new char[text.size()]);
    std::memcpy(exact.get(), text.data(), text.size());
    const std::string_view view(exact.get(), text.size());
    EXPECT_EQ(scanned(view), Model(view).run()) << text;
  }
}

}  // namespace
}  // namespace kesp
