// SPDX-License-Identifier: MIT
// Gathering findings, and writing them in the GNU form, as JSON or as SARIF.
#include "check/report.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "check/classes.h"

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

// JSON text: escapes for quotes, backslashes and control bytes; a byte that
// is no part of valid UTF-8 becomes U+FFFD, as JSON must be UTF-8.
void appendJson(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20 || c == 0x7F) {
            constexpr char kHex[] = "0123456789abcdef";
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    // The length a valid sequence starting here has, or 0.
    std::size_t length = 0;
    std::uint32_t min = 0;
    if (c >= 0xC2 && c <= 0xDF) length = 2, min = 0x80;
    else if (c >= 0xE0 && c <= 0xEF) length = 3, min = 0x800;
    else if (c >= 0xF0 && c <= 0xF4) length = 4, min = 0x10000;
    std::uint32_t cp = length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
    bool valid = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto d = static_cast<unsigned char>(text[i + k]);
      valid = (d & 0xC0) == 0x80;
      cp = (cp << 6) | (d & 0x3F);
    }
    valid = valid && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    if (valid) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  out += '"';
}

std::string json(std::string_view text) {
  std::string out;
  appendJson(out, text);
  return out;
}

// A file name as a URI reference: bytes outside the unreserved set and '/'
// percent-encoded.
std::string uriOf(std::string_view name) {
  std::string out;
  constexpr char kHex[] = "0123456789ABCDEF";
  for (const char ch : name) {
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
         "' warnings not shown (--max-per-class 0 shows them all)";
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

void Reporter::trim(std::vector<Group>& groups, std::size_t limit, std::size_t& dropped) {
  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.head.offset != b.head.offset) return a.head.offset < b.head.offset;
    return a.order < b.order;
  });
  if (groups.size() > limit) {
    dropped += groups.size() - limit;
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
  if (entry.severity == Severity::Error) ++errors_;
  if (entry.severity == Severity::Warning) ++warnings_;
  // Errors are never trimmed: they sit under the empty class.
  const std::string_view key =
      entry.severity == Severity::Warning ? entry.warningClass : std::string_view();
  std::vector<Group>& groups = byClass_[key];
  const std::size_t limit = options_.maxPerClass;
  if (!key.empty() && limit > 0 && groups.size() >= 2 * limit) trim(groups, limit, dropped_[key]);
  const std::size_t rank = rankOf(entry.document);
  groups.push_back({std::move(entry), {}, rank, order_++});
  last_ = &groups;
  lastKept_ = true;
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
  std::map<std::string_view, std::size_t> more = dropped_;
  std::vector<Group> all;
  for (auto& [key, groups] : byClass_) {
    if (!key.empty() && options_.maxPerClass > 0) trim(groups, options_.maxPerClass, more[key]);
    for (Group& g : groups) all.push_back(std::move(g));
  }
  byClass_.clear();
  std::erase_if(more, [](const auto& entry) { return entry.second == 0; });
  std::stable_sort(all.begin(), all.end(), [](const Group& a, const Group& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.head.offset != b.head.offset) return a.head.offset < b.head.offset;
    return a.order < b.order;
  });

  // One finding per place and cause: a repeat of a finding at its place is
  // dropped, and so is a warning whose suggestion the error at the same
  // place already makes.
  std::vector<Group> shown;
  shown.reserve(all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Entry& h = all[i].head;
    bool repeat = false;
    for (std::size_t j = i;
         j-- > 0 && all[j].rank == all[i].rank && all[j].head.offset == h.offset;) {
      const Entry& o = all[j].head;
      if (o.severity == h.severity && o.message == h.message) repeat = true;
    }
    for (std::size_t j = i + 1; h.severity == Severity::Warning && j < all.size() &&
                                all[j].rank == all[i].rank && all[j].head.offset == h.offset;
         ++j) {
      const Entry& o = all[j].head;
      const std::string_view s = suggestionOf(h.message);
      if (o.severity == Severity::Error && !s.empty() && suggestionOf(o.message) == s)
        repeat = true;
    }
    if (h.document == nullptr) repeat = false;
    if (repeat) {
      if (h.severity == Severity::Error) --errors_;
      if (h.severity == Severity::Warning) --warnings_;
      continue;
    }
    shown.push_back(std::move(all[i]));
  }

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
      const std::size_t from = column > kShownWidth / 2 ? column - kShownWidth / 2 : 0;
      if (from > 0) prefix = "...";
      line = line.substr(std::min(from, line.size()), kShownWidth);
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
    out += "\"file\":" + json(e.document->name) + ",\"line\":" + std::to_string(p.line) +
           ",\"column\":" + std::to_string(p.column);
  };
  for (const Group& g : groups) {
    out += '{';
    place(g.head);
    out += ",\"severity\":\"" + std::string(kindWord(g.head.severity)) + "\",\"class\":";
    out += g.head.warningClass.empty() ? std::string("null") : json(g.head.warningClass);
    out += ",\"message\":" + json(g.head.message) + ",\"notes\":[";
    for (std::size_t i = 0; i < g.notes.size(); ++i) {
      if (i > 0) out += ',';
      out += '{';
      place(g.notes[i]);
      out += ",\"message\":" + json(g.notes[i].message) + '}';
    }
    out += "]}\n";
    if (out.size() > 1 << 16) {
      std::fwrite(out.data(), 1, out.size(), out_);
      out.clear();
    }
  }
  for (const auto& [warningClass, count] : more) {
    out += "{\"file\":null,\"line\":null,\"column\":null,\"severity\":\"note\",\"class\":" +
           json(warningClass) + ",\"message\":" + json(moreText(count, warningClass)) +
           ",\"notes\":[]}\n";
  }
  std::fwrite(out.data(), 1, out.size(), out_);
}

void Reporter::writeSarif(const std::vector<Group>& groups,
                          const std::map<std::string_view, std::size_t>& more) {
  // The rules: each warning class, and one for the errors kesp stops at.
  constexpr std::string_view kErrorRule = "error";
  std::string out = std::string(
                        "{\"$schema\":\"https://json.schemastore.org/"
                        "sarif-2.1.0.json\",\"version\":\"2.1.0\",\"runs\":[{"
                        "\"tool\":{\"driver\":{\"name\":\"kesp-check\",\"version\":") +
                    json(options_.version) + ",\"rules\":[";
  out +=
      "{\"id\":\"error\",\"shortDescription\":{\"text\":\"what kesp stops at, or refuses to "
      "read\"},"
      "\"defaultConfiguration\":{\"level\":\"error\"}}";
  for (const classes::Class& c : classes::kAll) {
    out += ",{\"id\":" + json(c.name) + ",\"shortDescription\":{\"text\":" + json(c.summary) +
           "},\"defaultConfiguration\":{\"level\":\"warning\"}}";
  }
  out += "]}},\"columnKind\":\"unicodeCodePoints\",\"results\":[";
  const auto ruleIndex = [](std::string_view name) {
    for (std::size_t i = 0; i < std::size(classes::kAll); ++i) {
      if (classes::kAll[i].name == name) return i + 1;
    }
    return std::size_t(0);
  };
  const auto location = [&out](const Entry& e) {
    const Place p = placeOf(*e.document, e.offset);
    out += "\"physicalLocation\":{\"artifactLocation\":{\"uri\":" + json(uriOf(e.document->name)) +
           "},\"region\":{\"startLine\":" + std::to_string(p.line) +
           ",\"startColumn\":" + std::to_string(codePointColumn(p)) + "}}";
  };
  bool first = true;
  for (const Group& g : groups) {
    const Entry& h = g.head;
    if (!first) out += ',';
    first = false;
    const std::string_view rule = h.warningClass.empty() ? kErrorRule : h.warningClass;
    out += "{\"ruleId\":" + json(rule) + ",\"ruleIndex\":" + std::to_string(ruleIndex(rule)) +
           ",\"level\":\"" + std::string(kindWord(h.severity)) +
           "\",\"message\":{\"text\":" + json(h.message) + "}";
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
      out += ",\"message\":{\"text\":" + json(n.message) + "}}";
    }
    if (!firstNote) out += ']';
    if (!placeless.empty()) out += ",\"properties\":{\"notes\":" + json(placeless.substr(1)) + "}";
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
          "{\"level\":\"note\",\"message\":{\"text\":" + json(moreText(count, warningClass)) + "}}";
    }
    out += ']';
  }
  out += "}]}]}\n";
  std::fwrite(out.data(), 1, out.size(), out_);
}

}  // namespace kesp::check
