// SPDX-License-Identifier: MIT
// Gathering findings, and writing them in the GNU form, as JSON or as SARIF.
#include "check/report.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <system_error>

#include "check/classes.h"
#include "check/json_text.h"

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

constexpr std::size_t kNoRank = std::numeric_limits<std::size_t>::max();

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// A place as a reader counts it: after a byte order mark, line 1's columns
// start where the text does.
struct Place {
  std::uint32_t line;
  std::uint32_t column;
  std::string_view lineText;
};

Place placeOf(const Document& document, std::size_t offset) {
  const Yaml_Position p = document.lines.position(offset);
  Place place{p.line, p.column, document.lines.lineText(p.line)};
  if (p.line == 1 && place.lineText.starts_with(kBom)) {
    place.lineText.remove_prefix(kBom.size());
    place.column = p.column > kBom.size() ? std::uint32_t(p.column - kBom.size()) : 1;
  }
  return place;
}

// The column in code points, as SARIF counts it.
std::uint32_t codePointColumn(const Place& place) {
  std::uint32_t column = 1;
  for (std::size_t i = 0; i + 1 < place.column && i < place.lineText.size(); ++i) {
    if ((static_cast<unsigned char>(place.lineText[i]) & 0xC0) != 0x80) ++column;
  }
  return column;
}

// The line holds the ignore comment with `name` among the names after it.
bool lineIgnores(std::string_view line, std::string_view name) {
  const std::size_t at = line.find(kIgnoreComment);
  if (at == std::string_view::npos) return false;
  std::string_view rest = line.substr(at + kIgnoreComment.size());
  while (!rest.empty()) {
    const std::size_t start = rest.find_first_not_of(" \t,");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const std::size_t stop = std::min(rest.find_first_of(" \t,"), rest.size());
    if (rest.substr(0, stop) == name) return true;
    rest.remove_prefix(stop);
  }
  return false;
}

// A '.' or '..' segment in a path.
bool hasDotSegment(std::string_view path) {
  return path.find("/./") != std::string_view::npos ||
         path.find("/../") != std::string_view::npos || path.ends_with("/.") ||
         path.ends_with("/..");
}

// A file name as a URI: bytes outside the unreserved set and '/'
// percent-encoded; an absolute path as a file: URI, since a relative
// reference that starts with '/' would not combine with a base URI. A
// file: URI with '..' in it may lead elsewhere where symbolic links differ,
// so such a path is resolved first.
std::string uriOf(std::string_view name) {
  std::string path(name);
  if (name.starts_with('/') && hasDotSegment(name)) {
    std::error_code ec;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
    path = ec ? std::filesystem::path(path).lexically_normal().string() : resolved.string();
  }
  std::string out = name.starts_with('/') ? "file://" : "";
  constexpr char kHex[] = "0123456789ABCDEF";
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string moreText(std::size_t count, std::string_view warningClass) {
  return std::to_string(count) + " more '" + std::string(warningClass) +
         (count == 1 ? "' warning not shown" : "' warnings not shown") +
         " (--max-per-class 0 shows them all)";
}

// The suggestion a message ends with ("did you mean 'x'?"), any case.
std::string_view suggestionOf(std::string_view message) {
  std::size_t at = message.rfind("id you mean ");
  if (at == std::string_view::npos || at == 0) return {};
  return message.substr(at);
}

}  // namespace

Reporter::Reporter(std::FILE* out, ReportOptions options)
    : out_(out), options_(std::move(options)) {}

Document* Reporter::documentOf(std::string_view piece) const {
  for (Document* d : documents_) {
    if (d->lines.contains(piece)) return d;
  }
  return nullptr;
}

std::size_t Reporter::rankOf(const Document* document) {
  if (!document) return kNoRank;
  for (std::size_t i = 0; i < ranked_.size(); ++i) {
    if (ranked_[i] == document) return i;
  }
  ranked_.push_back(document);
  return ranked_.size() - 1;
}

bool Reporter::silenced(const Entry& entry) const {
  if (entry.severity != Severity::Warning || entry.warningClass.empty()) return false;
  for (const std::string& name : options_.disabled) {
    if (name == entry.warningClass) return true;
  }
  if (!entry.document) return false;
  const Place place = placeOf(*entry.document, entry.offset);
  if (lineIgnores(place.lineText, entry.warningClass)) return true;
  return place.line > 1 &&
         lineIgnores(entry.document->lines.lineText(place.line - 1), entry.warningClass);
}

// In line order: by document, by offset, then as given.
void Reporter::sortInLineOrder(std::vector<Group>& groups) {
  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.head.offset != b.head.offset) return a.head.offset < b.head.offset;
    return a.order < b.order;
  });
}

std::size_t Reporter::keyOf(const Group& group) {
  const std::size_t h = std::hash<std::string_view>()(group.head.message);
  return h ^ (group.rank * 0x9E3779B97F4A7C15ull + group.head.offset * 0xC2B2AE3D27D4EB4Full +
              static_cast<std::size_t>(group.head.severity));
}

void Reporter::dropRepeats(std::vector<Group>& groups) {
  // Sorted, so a repeat follows the first of its place and cause. A finding
  // with no place is no repeat: nothing says two of them are about one thing.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    bool repeat = false;
    const Entry& h = groups[i].head;
    for (std::size_t j = kept; h.document && j-- > 0 && groups[j].rank == groups[i].rank &&
                               groups[j].head.offset == h.offset;) {
      repeat =
          repeat || (groups[j].head.severity == h.severity && groups[j].head.message == h.message);
    }
    if (repeat) continue;
    if (kept != i) groups[kept] = std::move(groups[i]);
    ++kept;
  }
  groups.resize(kept);
}

void Reporter::trim(std::vector<Group>& groups, std::size_t limit, std::size_t& dropped) {
  sortInLineOrder(groups);
  dropRepeats(groups);
  if (groups.size() > limit) {
    for (std::size_t i = limit; i < groups.size(); ++i) {
      // Counted once: the same finding given again later is no new one.
      if (droppedKeys_.insert(keyOf(groups[i])).second) ++dropped;
    }
    groups.resize(limit);
  }
}

void Reporter::add(Entry entry) {
  if (entry.severity == Severity::Note) {
    if (lastKept_ && last_ && !last_->empty()) last_->back().notes.push_back(std::move(entry));
    return;
  }
  lastKept_ = false;
  if (silenced(entry)) return;
  // Errors are never trimmed: they sit under the empty class.
  const std::string_view key =
      entry.severity == Severity::Warning ? entry.warningClass : std::string_view();
  const std::size_t rank = rankOf(entry.document);
  Group group{std::move(entry), {}, rank, order_++};
  if (!droppedKeys_.empty() && droppedKeys_.contains(keyOf(group))) return;
  std::vector<Group>& groups = byClass_[key];
  const std::size_t limit = options_.maxPerClass;
  if (!key.empty() && limit > 0 && groups.size() / 2 >= limit) trim(groups, limit, dropped_[key]);
  groups.push_back(std::move(group));
  if (key == trimmedClass_) trimmedClass_ = {};
  last_ = &groups;
  lastKept_ = true;
}

bool Reporter::wants(const Document& document, std::size_t offset, std::string_view warningClass) {
  if (silenced({&document, offset, Severity::Warning, {}, warningClass})) return false;
  const std::size_t limit = options_.maxPerClass;
  const auto it = byClass_.find(warningClass);
  if (limit == 0 || warningClass.empty() || it == byClass_.end() || it->second.size() < limit) {
    return true;
  }
  // Kept in line order and cut to the limit, the last kept one tells.
  std::vector<Group>& groups = it->second;
  if (trimmedClass_ != warningClass) {
    trim(groups, limit, dropped_[warningClass]);
    trimmedClass_ = warningClass;
  }
  if (groups.size() < limit) return true;
  const std::size_t rank = rankOf(&document);
  const Group& last = groups.back();
  if (rank < last.rank || (rank == last.rank && offset <= last.head.offset)) return true;
  ++dropped_[warningClass];
  return false;
}

void Reporter::report(const Document& document, const Finding& finding) {
  add({&document, finding.offset, finding.severity, finding.message, finding.warningClass});
}

bool Reporter::reportAt(std::string_view piece, Severity severity, const std::string& message,
                        std::string_view warningClass) {
  const Document* d = documentOf(piece);
  if (!d) return false;
  add({d, d->lines.offsetOf(piece), severity, message, warningClass});
  return true;
}

void Reporter::reportPlaceless(Severity severity, const std::string& message,
                               std::string_view warningClass) {
  add({nullptr, 0, severity, message, warningClass});
}

void Reporter::finish() {
  std::vector<Group> all;
  for (auto& [key, groups] : byClass_) {
    for (Group& g : groups) all.push_back(std::move(g));
  }
  byClass_.clear();
  sortInLineOrder(all);
  dropRepeats(all);

  // A warning whose suggestion the error at its place already makes, given
  // before or after it, says nothing more.
  std::vector<bool> echo(all.size(), false);
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Entry& h = all[i].head;
    const std::string_view s = suggestionOf(h.message);
    if (h.severity != Severity::Warning || !h.document || s.empty()) continue;
    const auto makesIt = [&](std::size_t j) {
      return all[j].head.severity == Severity::Error && suggestionOf(all[j].head.message) == s;
    };
    const auto samePlace = [&](std::size_t j) {
      return all[j].rank == all[i].rank && all[j].head.offset == h.offset;
    };
    for (std::size_t j = i; !echo[i] && j-- > 0 && samePlace(j);) echo[i] = makesIt(j);
    for (std::size_t j = i + 1; !echo[i] && j < all.size() && samePlace(j); ++j)
      echo[i] = makesIt(j);
  }

  // Then the limit, on what is left: the first of each class in line order
  // are shown, the rest counted.
  std::map<std::string_view, std::size_t> more = dropped_;
  std::map<std::string_view, std::size_t> shownOf;
  std::vector<Group> shown;
  shown.reserve(all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (echo[i]) continue;
    const Entry& h = all[i].head;
    if (h.severity == Severity::Warning && !h.warningClass.empty() && options_.maxPerClass > 0 &&
        ++shownOf[h.warningClass] > options_.maxPerClass) {
      if (droppedKeys_.insert(keyOf(all[i])).second) ++more[h.warningClass];
      continue;
    }
    shown.push_back(std::move(all[i]));
  }
  std::erase_if(more, [](const auto& entry) { return entry.second == 0; });
  errors_ = 0;
  warnings_ = 0;
  for (const Group& g : shown) {
    if (g.head.severity == Severity::Error) ++errors_;
    if (g.head.severity == Severity::Warning) ++warnings_;
  }
  for (const auto& entry : more) warnings_ += static_cast<int>(entry.second);

  switch (options_.format) {
    case Format::Gnu: writeGnu(shown, more); break;
    case Format::Json: writeJson(shown, more); break;
    case Format::Sarif: writeSarif(shown, more); break;
  }
  std::fflush(out_);
}

void Reporter::writeGnu(const std::vector<Group>& groups,
                        const std::map<std::string_view, std::size_t>& more) {
  std::string out;
  const auto write = [&out](const Entry& e) {
    if (!e.document) {
      out += "kesp-check: ";
      out += kindWord(e.severity);
      out += ": " + e.message;
      if (!e.warningClass.empty()) out += " [" + std::string(e.warningClass) + "]";
      out += '\n';
      return;
    }
    const Place p = placeOf(*e.document, e.offset);
    out += e.document->name;
    out += ':' + std::to_string(p.line) + ':' + std::to_string(p.column) + ": ";
    out += kindWord(e.severity);
    out += ": ";
    out += e.message;
    if (!e.warningClass.empty()) out += " [" + std::string(e.warningClass) + "]";
    out += '\n';

    std::string_view line = p.lineText;
    std::size_t column = p.column - 1;
    std::string prefix;
    if (line.size() > kShownWidth) {
      std::size_t from = column > kShownWidth / 2 ? column - kShownWidth / 2 : 0;
      from = std::min(from, line.size());
      // The window starts and ends between characters, not inside one.
      const auto inside = [&line](std::size_t at) {
        return at < line.size() && (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80;
      };
      while (from > 0 && inside(from)) --from;
      std::size_t width = kShownWidth;
      while (width > 0 && inside(from + width)) --width;
      if (from > 0) prefix = "...";
      line = line.substr(from, width);
      column -= from;
    }
    const std::string number = std::to_string(p.line);
    out += ' ' + number + " | " + prefix;
    out += line;
    out += '\n';
    out += ' ' + std::string(number.size(), ' ') + " | " + std::string(prefix.size(), ' ');
    // Tabs stay tabs under the line, so the caret lines up however they show;
    // a character of several UTF-8 bytes takes one blank, as it shows as one.
    for (std::size_t i = 0; i < column && i < line.size(); ++i) {
      if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;
      out += line[i] == '\t' ? '\t' : ' ';
    }
    out += "^\n";
  };
  for (const Group& g : groups) {
    write(g.head);
    for (const Entry& n : g.notes) write(n);
    // Written as it goes: a long report needs no second copy in memory.
    if (out.size() > 1 << 16) {
      std::fwrite(out.data(), 1, out.size(), out_);
      out.clear();
    }
  }
  for (const auto& [warningClass, count] : more) {
    out += "kesp-check: note: " + moreText(count, warningClass) + "\n";
  }
  std::fwrite(out.data(), 1, out.size(), out_);
}

void Reporter::writeJson(const std::vector<Group>& groups,
                         const std::map<std::string_view, std::size_t>& more) {
  std::string out;
  const auto place = [&out](const Entry& e) {
    if (!e.document) {
      out += "\"file\":null,\"line\":null,\"column\":null";
      return;
    }
    const Place p = placeOf(*e.document, e.offset);
    out += "\"file\":" + jsonString(e.document->name) + ",\"line\":" + std::to_string(p.line) +
           ",\"column\":" + std::to_string(p.column);
  };
  for (const Group& g : groups) {
    out += '{';
    place(g.head);
    out += ",\"severity\":\"" + std::string(kindWord(g.head.severity)) + "\",\"class\":";
    out += g.head.warningClass.empty() ? std::string("null") : jsonString(g.head.warningClass);
    out += ",\"message\":" + jsonString(g.head.message) + ",\"notes\":[";
    for (std::size_t i = 0; i < g.notes.size(); ++i) {
      if (i > 0) out += ',';
      out += '{';
      place(g.notes[i]);
      out += ",\"message\":" + jsonString(g.notes[i].message) + '}';
    }
    out += "]}\n";
    if (out.size() > 1 << 16) {
      std::fwrite(out.data(), 1, out.size(), out_);
      out.clear();
    }
  }
  for (const auto& [warningClass, count] : more) {
    out += "{\"file\":null,\"line\":null,\"column\":null,\"severity\":\"note\",\"class\":" +
           jsonString(warningClass) + ",\"message\":" + jsonString(moreText(count, warningClass)) +
           ",\"notes\":[]}\n";
  }
  std::fwrite(out.data(), 1, out.size(), out_);
}

void Reporter::writeSarif(const std::vector<Group>& groups,
                          const std::map<std::string_view, std::size_t>& more) {
  // The rules the results name: one for the errors kesp stops at, then the
  // warning classes in their order. Only these, so that a log says what this
  // run found and does not change when a class is added.
  constexpr std::string_view kErrorRule = "error";
  const auto ruleOf = [&](const Entry& e) {
    return e.warningClass.empty() ? kErrorRule : e.warningClass;
  };
  std::vector<std::string_view> rules;
  const auto named = [&](std::string_view rule) {
    return std::any_of(groups.begin(), groups.end(),
                       [&](const Group& g) { return ruleOf(g.head) == rule; });
  };
  if (named(kErrorRule)) rules.push_back(kErrorRule);
  for (const classes::Class& c : classes::kAll) {
    if (named(c.name)) rules.push_back(c.name);
  }
  for (const Group& g : groups) {
    // A class the list lacks still gets a rule, so each result has one.
    const std::string_view rule = ruleOf(g.head);
    if (std::find(rules.begin(), rules.end(), rule) == rules.end()) rules.push_back(rule);
  }
  std::string out = std::string(
                        "{\"$schema\":\"https://json.schemastore.org/"
                        "sarif-2.1.0.json\",\"version\":\"2.1.0\",\"runs\":[{"
                        "\"tool\":{\"driver\":{\"name\":\"kesp-check\",\"version\":") +
                    jsonString(options_.version) + ",\"rules\":[";
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (i > 0) out += ',';
    out += "{\"id\":" + jsonString(rules[i]);
    std::string_view summary =
        rules[i] == kErrorRule ? "what kesp stops at, or refuses to read" : "";
    for (const classes::Class& c : classes::kAll) {
      if (c.name == rules[i]) summary = c.summary;
    }
    if (!summary.empty()) out += ",\"shortDescription\":{\"text\":" + jsonString(summary) + "}";
    out += ",\"defaultConfiguration\":{\"level\":\"";
    out += rules[i] == kErrorRule ? "error" : "warning";
    out += "\"}}";
  }
  out += "]}},\"columnKind\":\"unicodeCodePoints\",\"results\":[";
  const auto ruleIndex = [&](std::string_view rule) {
    return std::size_t(std::find(rules.begin(), rules.end(), rule) - rules.begin());
  };
  const auto location = [&out](const Entry& e) {
    const Place p = placeOf(*e.document, e.offset);
    out += "\"physicalLocation\":{\"artifactLocation\":{\"uri\":" +
           jsonString(uriOf(e.document->name)) +
           "},\"region\":{\"startLine\":" + std::to_string(p.line) +
           ",\"startColumn\":" + std::to_string(codePointColumn(p)) + "}}";
  };
  bool first = true;
  for (const Group& g : groups) {
    const Entry& h = g.head;
    if (!first) out += ',';
    first = false;
    const std::string_view rule = ruleOf(h);
    out += "{\"ruleId\":" + jsonString(rule) + ",\"ruleIndex\":" + std::to_string(ruleIndex(rule)) +
           ",\"level\":\"" + std::string(kindWord(h.severity)) +
           "\",\"message\":{\"text\":" + jsonString(h.message) + "}";
    if (h.document) {
      out += ",\"locations\":[{";
      location(h);
      out += "}]";
    }
    std::string placeless;
    bool firstNote = true;
    std::size_t id = 0;
    for (const Entry& n : g.notes) {
      if (!n.document) {
        placeless += " (" + n.message + ")";
        continue;
      }
      out += firstNote ? ",\"relatedLocations\":[" : ",";
      firstNote = false;
      out += "{\"id\":" + std::to_string(id++) + ',';
      location(n);
      out += ",\"message\":{\"text\":" + jsonString(n.message) + "}}";
    }
    if (!firstNote) out += ']';
    if (!placeless.empty())
      out += ",\"properties\":{\"notes\":" + jsonString(placeless.substr(1)) + "}";
    out += '}';
  }
  out += "],\"invocations\":[{\"executionSuccessful\":true";
  if (!more.empty()) {
    out += ",\"toolExecutionNotifications\":[";
    bool firstMore = true;
    for (const auto& [warningClass, count] : more) {
      if (!firstMore) out += ',';
      firstMore = false;
      out +=
          "{\"level\":\"note\",\"message\":{\"text\":" + jsonString(moreText(count, warningClass)) +
          "}}";
    }
    out += ']';
  }
  out += "}]}]}\n";
  std::fwrite(out.data(), 1, out.size(), out_);
}

}  // namespace kesp::check
