// SPDX-License-Identifier: MIT
#include "check/report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace kesp::check {
namespace {

// A reporter writing into a string, and the lines it wrote.
class Capture {
 public:
  explicit Capture(ReportOptions options = {}) {
    file_ = open_memstream(&buffer_, &size_);
    reporter_ = std::make_unique<Reporter>(file_, std::move(options));
  }
  ~Capture() {
    if (file_) std::fclose(file_);
    std::free(buffer_);
  }
  Reporter& reporter() { return *reporter_; }
  std::string finish() {
    reporter_->finish();
    std::fclose(file_);
    file_ = nullptr;
    return std::string(buffer_, size_);
  }

 private:
  std::FILE* file_ = nullptr;
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
  std::unique_ptr<Reporter> reporter_;
};

std::size_t count(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
    ++n;
  return n;
}

// One line per place, "k0: v" to "k<n-1>: v".
std::string keys(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) {
    text += 'k';
    text += std::to_string(i);
    text += ": v\n";
  }
  return text;
}

std::size_t offsetOfLine(const std::string& text, int line) {
  std::size_t at = 0;
  for (int i = 1; i < line; ++i) at = text.find('\n', at) + 1;
  return at;
}

// A walk gives the same warning once for each node it passes: the limit
// counts places, not passes, both when the findings stay under twice the
// limit and when the reporter trims them as they come.
TEST(Reporter, RepeatsNeitherFillTheLimitNorCountAsMore) {
  struct Case {
    const char* shows;
    int places;
    int passes;
    std::size_t limit;
    int shown;
    int more;  // 0: no "more" note
  };
  const Case cases[] = {
      {"few repeats, under the limit", 3, 4, 5, 3, 0},
      {"repeats of more places than the limit", 5, 4, 3, 3, 2},
      {"repeats trimmed as they come", 10, 30, 2, 2, 8},
      {"no limit", 30, 3, 0, 30, 0},
  };
  for (const Case& c : cases) {
    const std::string text = keys(c.places);
    Document d("s.yaml", text);
    ReportOptions options;
    options.maxPerClass = c.limit;
    Capture run(options);
    run.reporter().addDocument(&d);
    for (int pass = 0; pass < c.passes; ++pass) {
      for (int place = 0; place < c.places; ++place) {
        run.reporter().report(
            d, {offsetOfLine(text, place + 1), Severity::Warning, "old", "kes-warning"});
        run.reporter().report(
            d, {offsetOfLine(text, 1), Severity::Note, "pass " + std::to_string(pass)});
      }
    }
    const std::string out = run.finish();
    EXPECT_EQ(count(out, "warning: old [kes-warning]"), std::size_t(c.shown)) << c.shows << out;
    // Each shown one keeps the notes of its first pass only.
    EXPECT_EQ(count(out, "note: pass 0"), std::size_t(c.shown)) << c.shows;
    EXPECT_EQ(count(out, "note: pass 1"), 0u) << c.shows;
    const std::string more = "kesp-check: note: " + std::to_string(c.more) +
                             " more 'kes-warning' warnings not shown (--max-per-class 0 shows "
                             "them all)\n";
    if (c.more > 0) {
      EXPECT_EQ(count(out, more), 1u) << c.shows << out;
    } else {
      EXPECT_EQ(count(out, " more '"), 0u) << c.shows << out;
    }
    EXPECT_EQ(run.reporter().warnings(), c.shown + c.more) << c.shows;
  }
}

// The limit is per class: a class past it leaves the others whole, and
// errors are never trimmed.
TEST(Reporter, LimitIsPerClassAndSparesErrors) {
  const std::string text = keys(8);
  Document d("s.yaml", text);
  ReportOptions options;
  options.maxPerClass = 2;
  Capture run(options);
  run.reporter().addDocument(&d);
  for (int line = 8; line >= 1; --line) {
    run.reporter().report(d, {offsetOfLine(text, line), Severity::Warning, "c", "comment"});
    run.reporter().report(d, {offsetOfLine(text, line), Severity::Error, "e"});
  }
  run.reporter().report(d, {offsetOfLine(text, 8), Severity::Warning, "t", "tab"});
  const std::string out = run.finish();
  // The first two in line order, though given last.
  EXPECT_EQ(count(out, "s.yaml:1:1: warning: c [comment]"), 1u) << out;
  EXPECT_EQ(count(out, "s.yaml:2:1: warning: c [comment]"), 1u) << out;
  EXPECT_EQ(count(out, "warning: c [comment]"), 2u) << out;
  EXPECT_EQ(count(out, "error: e\n"), 8u);
  EXPECT_EQ(count(out, "s.yaml:8:1: warning: t [tab]"), 1u);
  EXPECT_NE(out.find("kesp-check: note: 6 more 'comment' warnings not shown"), std::string::npos);
  EXPECT_EQ(count(out, " more '"), 1u);
  EXPECT_EQ(run.reporter().errors(), 8);
  EXPECT_EQ(run.reporter().warnings(), 2 + 6 + 1);
}

// A warning whose "did you mean" the error at its place makes too is
// dropped, whichever was given first; elsewhere, or suggesting another
// name, it stays.
TEST(Reporter, WarningEchoingTheErrorsSuggestionIsDropped) {
  const std::string text = "a: 1\nb: 2\n";
  const std::size_t a = 0;
  const std::size_t b = offsetOfLine(text, 2);
  const std::string warn = "'kes-itm' calls no directive; did you mean 'kes-item'?";
  const std::string error = "no such directive 'kes-itm'. Did you mean 'kes-item'?";
  struct Case {
    const char* shows;
    bool errorFirst;
    std::size_t errorAt;
    std::string errorText;
    bool warningShown;
  };
  const Case cases[] = {
      {"error given after the warning", false, a, error, false},
      {"error given before the warning", true, a, error, false},
      {"error at another place", false, b, error, true},
      {"error suggesting another name", true, a, "no 'kes-itm'. Did you mean 'kes-if'?", true},
  };
  for (const Case& c : cases) {
    Document d("t.kes", text);
    Capture run;
    run.reporter().addDocument(&d);
    const auto giveError = [&] {
      run.reporter().report(d, {c.errorAt, Severity::Error, c.errorText});
    };
    if (c.errorFirst) giveError();
    run.reporter().report(d, {a, Severity::Warning, warn, "kes-name"});
    if (!c.errorFirst) giveError();
    const std::string out = run.finish();
    EXPECT_EQ(count(out, "[kes-name]"), c.warningShown ? 1u : 0u) << c.shows << "\n" << out;
    EXPECT_EQ(count(out, ": error: "), 1u) << c.shows;
    EXPECT_EQ(run.reporter().warnings(), c.warningShown ? 1 : 0) << c.shows;
  }
}

// "# kesp-check: ignore NAME, ..." on the finding's line or the line above
// silences the classes it names, and the notes of what it silences.
TEST(Reporter, IgnoreCommentSilencesNamedClassesNearby) {
  struct Case {
    const char* shows;
    std::string text;  // the finding is at the start of the last line
    bool shown;
  };
  const Case cases[] = {
      {"on the line above", "# kesp-check: ignore comment\nk: v\n", false},
      {"on the line itself", "x: 1\nk: v # kesp-check: ignore comment\n", false},
      {"among several names", "# kesp-check: ignore tab,comment\nk: v\n", false},
      {"among names and blanks", "# kesp-check: ignore tab , comment quoting\nk: v\n", false},
      {"two lines above: too far", "# kesp-check: ignore comment\n\nk: v\n", true},
      {"naming another class", "# kesp-check: ignore tab\nk: v\n", true},
      {"a name that only starts alike", "# kesp-check: ignore comments\nk: v\n", true},
      {"on the line below", "k: v\n# kesp-check: ignore comment\n", true},
  };
  for (const Case& c : cases) {
    Document d("s.yaml", c.text);
    Capture run;
    run.reporter().addDocument(&d);
    std::size_t at = c.text.rfind('\n', c.text.size() - 2);
    at = at == std::string::npos ? 0 : at + 1;
    if (std::string(c.shows) == "on the line below") at = 0;
    run.reporter().report(d, {at, Severity::Warning, "c", "comment"});
    run.reporter().report(d, {at, Severity::Note, "n"});
    run.reporter().report(d, {at, Severity::Error, "an error is never silenced"});
    const std::string out = run.finish();
    EXPECT_EQ(count(out, "warning: c [comment]"), c.shown ? 1u : 0u) << c.shows << "\n" << out;
    EXPECT_EQ(count(out, "note: n"), c.shown ? 1u : 0u) << c.shows;
    EXPECT_EQ(count(out, "error: an error is never silenced"), 1u) << c.shows;
  }
}

TEST(Reporter, NoWarnSilencesOnlyItsClass) {
  const std::string text = "k: v\n";
  Document d("s.yaml", text);
  ReportOptions options;
  options.disabled = {"tab"};
  Capture run(options);
  run.reporter().addDocument(&d);
  run.reporter().report(d, {0, Severity::Warning, "t", "tab"});
  run.reporter().report(d, {0, Severity::Note, "of the tab"});
  run.reporter().report(d, {2, Severity::Warning, "c", "comment"});
  const std::string out = run.finish();
  EXPECT_EQ(out.find("[tab]"), std::string::npos) << out;
  EXPECT_EQ(out.find("of the tab"), std::string::npos) << out;
  EXPECT_EQ(count(out, "s.yaml:1:3: warning: c [comment]"), 1u) << out;
  EXPECT_EQ(run.reporter().warnings(), 1);
}

// After a byte order mark, line 1's columns and shown text start where the
// text does; other lines are as they are.
TEST(Reporter, ByteOrderMarkTakesNoColumns) {
  const std::string text = "\xEF\xBB\xBFk: a:b\nk2: \xEF\xBB\xBFx\n";
  Document d("s.yaml", text);
  Capture run;
  run.reporter().addDocument(&d);
  run.reporter().report(d, {6, Severity::Warning, "at a", "nested-hash"});
  run.reporter().report(d, {0, Severity::Warning, "at the mark", "tab"});
  run.reporter().report(d, {offsetOfLine(text, 2) + 4, Severity::Warning, "later", "quoting"});
  const std::string out = run.finish();
  EXPECT_EQ(out,
            "s.yaml:1:1: warning: at the mark [tab]\n"
            " 1 | k: a:b\n"
            "   | ^\n"
            "s.yaml:1:4: warning: at a [nested-hash]\n"
            " 1 | k: a:b\n"
            "   |    ^\n"
            "s.yaml:2:5: warning: later [quoting]\n"
            " 2 | k2: \xEF\xBB\xBFx\n"
            "   |     ^\n");
}

// A character of several bytes takes one blank under the line, a tab a tab.
TEST(Reporter, CaretUnderTheCharacter) {
  const std::string text = "n\xC3\xA9\t: x\n";
  Document d("s.yaml", text);
  Capture run;
  run.reporter().addDocument(&d);
  run.reporter().report(d, {text.find('x'), Severity::Warning, "w", "tab"});
  EXPECT_EQ(run.finish(),
            "s.yaml:1:7: warning: w [tab]\n"
            " 1 | n\xC3\xA9\t: x\n"
            "   |   \t  ^\n");
}

// JSON: one object a line, notes inside their finding, a placeless finding
// and the count past the limit with null places.
TEST(Reporter, JsonLines) {
  const std::string text = "a: 1\nb: \"x\"\n";
  Document d("dir/s.yaml", text);
  ReportOptions options;
  options.format = Format::Json;
  options.maxPerClass = 1;
  Capture run(options);
  run.reporter().addDocument(&d);
  run.reporter().report(d, {offsetOfLine(text, 2) + 3, Severity::Warning, "w2", "quoting"});
  run.reporter().report(d, {0, Severity::Warning, "w1", "quoting"});
  run.reporter().report(d, {3, Severity::Error, "bad \"x\"\n"});
  run.reporter().report(d, {0, Severity::Note, "here"});
  run.reporter().reportPlaceless(Severity::Note, "and 3 more");
  run.reporter().reportPlaceless(Severity::Error, "no place");
  EXPECT_EQ(run.finish(),
            "{\"file\":\"dir/s.yaml\",\"line\":1,\"column\":1,\"severity\":\"warning\","
            "\"class\":\"quoting\",\"message\":\"w1\",\"notes\":[]}\n"
            "{\"file\":\"dir/s.yaml\",\"line\":1,\"column\":4,\"severity\":\"error\","
            "\"class\":null,\"message\":\"bad \\\"x\\\"\\n\",\"notes\":["
            "{\"file\":\"dir/s.yaml\",\"line\":1,\"column\":1,\"message\":\"here\"},"
            "{\"file\":null,\"line\":null,\"column\":null,\"message\":\"and 3 more\"}]}\n"
            "{\"file\":null,\"line\":null,\"column\":null,\"severity\":\"error\",\"class\":null,"
            "\"message\":\"no place\",\"notes\":[]}\n"
            "{\"file\":null,\"line\":null,\"column\":null,\"severity\":\"note\","
            "\"class\":\"quoting\",\"message\":\"1 more 'quoting' warning not shown "
            "(--max-per-class 0 shows them all)\",\"notes\":[]}\n");
}

// The id of rule `index` of a SARIF log's rules.
std::string ruleId(const std::string& log, int index) {
  std::size_t at = log.find("\"rules\":[");
  for (int i = 0; i <= index && at != std::string::npos; ++i) at = log.find("{\"id\":\"", at + 1);
  if (at == std::string::npos) return "";
  at += std::string("{\"id\":\"").size();
  return log.substr(at, log.find('"', at) - at);
}

// A long line is shown as a window around the column, cut between
// characters: the caret stands under the character it names.
TEST(Reporter, LongLineWindowKeepsWholeCharacters) {
  std::string text = "ke: ";  // so that the window would start inside an é
  for (int i = 0; i < 300; ++i) text += "\xC3\xA9";
  text += "x\n";
  Document d("s.yaml", text);
  Capture run;
  run.reporter().addDocument(&d);
  run.reporter().report(d, {text.find('x'), Severity::Warning, "w", "tab"});
  const std::string out = run.finish();
  const std::size_t shown = out.find(" | ...") + 6;
  const std::size_t end = out.find('\n', shown);
  const std::string window = out.substr(shown, end - shown);
  ASSERT_FALSE(window.empty());
  EXPECT_NE(static_cast<unsigned char>(window[0]) & 0xC0, 0x80u) << "starts inside a character";
  EXPECT_EQ(window.back(), 'x');
  std::size_t characters = 0;  // before the x
  for (std::size_t i = 0; i + 1 < window.size(); ++i) {
    if ((static_cast<unsigned char>(window[i]) & 0xC0) != 0x80) ++characters;
  }
  const std::string caretLine = out.substr(end + 1);
  EXPECT_EQ(caretLine, "   |    " + std::string(characters, ' ') + "^\n") << out;
}

// SARIF names a file by a URI: an absolute path as a file: URI without
// '..' segments, other bytes percent-encoded. Each result's ruleIndex leads
// to the rule of its ruleId, a class the list lacks too; the rules are
// those the results name.
TEST(Reporter, SarifUrisAndRules) {
  const std::string text = "k: v\n";
  Document absolute("/tmp/my file.yaml", text);
  Document relative("dir/s.yaml", text);
  Document dotted("/tmp/no-such-folder-of-kesp/../b.yaml", text);
  ReportOptions options;
  options.format = Format::Sarif;
  Capture run(options);
  run.reporter().addDocument(&absolute);
  run.reporter().addDocument(&relative);
  run.reporter().addDocument(&dotted);
  run.reporter().report(absolute, {0, Severity::Error, "e"});
  run.reporter().report(dotted, {0, Severity::Error, "e"});
  run.reporter().report(relative, {0, Severity::Warning, "w", "tab"});
  run.reporter().report(relative, {2, Severity::Warning, "x", "not-a-class"});
  const std::string out = run.finish();
  EXPECT_NE(out.find("\"uri\":\"file:///tmp/my%20file.yaml\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"uri\":\"dir/s.yaml\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"uri\":\"file:///tmp/b.yaml\""), std::string::npos) << out;
  for (const std::string name : {"error", "tab", "not-a-class"}) {
    const std::string key = "\"ruleId\":\"" + name + "\",\"ruleIndex\":";
    const std::size_t at = out.find(key);
    ASSERT_NE(at, std::string::npos) << name << "\n" << out;
    EXPECT_EQ(ruleId(out, std::atoi(out.c_str() + at + key.size())), name) << out;
  }
  EXPECT_EQ(ruleId(out, 3), "") << out;
}

}  // namespace
}  // namespace kesp::check
