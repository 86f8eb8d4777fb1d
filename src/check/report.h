// SPDX-License-Identifier: MIT
// kesp-check's output: findings gathered while checking, then written in
// line order per file, each with its notes, in the GNU form FILE:LINE:COLUMN:
// KIND: MESSAGE [CLASS] with the line and a caret, as JSON lines or as SARIF.
// Warnings of a class turned off, or marked "# kesp-check: ignore CLASS" on
// their line or the line above, are left out; past a limit per class the
// rest are counted.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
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

enum class Format { Gnu, Json, Sarif };

/// Findings shown of one class before the rest are only counted: enough to
/// see the pattern, few enough that a million of them stay readable.
inline constexpr std::size_t kMaxPerClass = 20;

struct ReportOptions {
  Format format = Format::Gnu;
  std::vector<std::string> disabled;       // warning classes turned off
  std::size_t maxPerClass = kMaxPerClass;  // 0: no limit
  std::string version;                     // kesp-check's, for SARIF's tool record
};

/// The comment that silences warnings on its line or the line below.
inline constexpr std::string_view kIgnoreComment = "# kesp-check: ignore";

class Reporter {
 public:
  explicit Reporter(std::FILE* out, ReportOptions options = {});

  /// The texts positions are looked for in, first added first searched.
  void addDocument(Document* document) { documents_.push_back(document); }
  /// The first document added: the transform or the program.
  const Document& primary() const { return *documents_.front(); }
  /// The document whose text holds `piece`, or null.
  Document* documentOf(std::string_view piece) const;

  /// A finding at an offset of one document. A note belongs to the error or
  /// warning given before it, and goes wherever that one goes.
  void report(const Document& document, const Finding& finding);
  /// A finding at the text `piece` views, in whichever document holds it;
  /// false (nothing kept) when no document does.
  bool reportAt(std::string_view piece, Severity severity, const std::string& message,
                std::string_view warningClass = {});
  /// False when a warning of `warningClass` at `offset` of `document` would
  /// not be shown: turned off, or past its class's limit behind the ones
  /// kept (counted then, as if given). Lets a check that finds a great many
  /// skip making their messages.
  bool wants(const Document& document, std::size_t offset, std::string_view warningClass);
  /// A finding with no place: "kesp-check: KIND: MESSAGE".
  void reportPlaceless(Severity severity, const std::string& message,
                       std::string_view warningClass = {});

  /// Writes everything gathered, in order; once, at the end. The documents
  /// must still be alive.
  void finish();

  /// Errors and warnings found and not turned off, shown or counted (a
  /// repeat not counted again); final after finish().
  int errors() const { return errors_; }
  int warnings() const { return warnings_; }

 private:
  struct Entry {
    const Document* document;  // null: no place
    std::size_t offset;
    Severity severity;
    std::string message;
    std::string_view warningClass;
  };
  struct Group {
    Entry head;
    std::vector<Entry> notes;
    std::size_t rank;   // the head's document, in the order documents first had one
    std::size_t order;  // when it was given
  };

  void add(Entry entry);
  bool silenced(const Entry& entry) const;
  std::size_t rankOf(const Document* document);
  static void sortInLineOrder(std::vector<Group>& groups);
  // Keeps the first of each place, severity and message; sorted groups.
  static void dropRepeats(std::vector<Group>& groups);
  // A hash of what makes a finding a repeat: place, severity, message.
  static std::size_t keyOf(const Group& group);
  void trim(std::vector<Group>& groups, std::size_t limit, std::size_t& dropped);

  void writeGnu(const std::vector<Group>& groups,
                const std::map<std::string_view, std::size_t>& more);
  void writeJson(const std::vector<Group>& groups,
                 const std::map<std::string_view, std::size_t>& more);
  void writeSarif(const std::vector<Group>& groups,
                  const std::map<std::string_view, std::size_t>& more);

  std::FILE* out_;
  ReportOptions options_;
  std::vector<Document*> documents_;
  std::vector<const Document*> ranked_;
  // Each class's findings apart, so that a class past its limit is trimmed
  // as it grows and a million warnings never sit in memory at once.
  std::map<std::string_view, std::vector<Group>> byClass_;
  std::map<std::string_view, std::size_t> dropped_;
  // The findings trimmed away, so that one given again is not counted twice
  // (a kes-warning is given once for each source node walked past it).
  std::unordered_set<std::size_t> droppedKeys_;
  // The class whose findings wants() last cut to the limit, none added since.
  std::string_view trimmedClass_;
  std::vector<Group>* last_ = nullptr;  // where the last head went; null: dropped
  bool lastKept_ = false;
  std::size_t order_ = 0;
  int errors_ = 0;
  int warnings_ = 0;
};

}  // namespace kesp::check
