// SPDX-License-Identifier: MIT
// Open documents, their edits, and which documents kesp-check reads together.
#include "lsp/documents.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "driver/input.h"
#include "lsp/protocol.h"

namespace kesp::lsp {

namespace {

std::string_view firstLine(std::string_view text) {
  // Without a line break, find gives npos and substr then takes the whole text, so a one-line
  // buffer works too.
  std::string_view line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // Lines are cut at '\n' only, so a CR LF text leaves a '\r' at the end that has to go along with
  // the blanks.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

bool isRegularFile(const std::string& path) {
  struct stat info;
  // stat follows symbolic links, so a link to a regular file counts, while a folder, a pipe or a
  // missing path does not.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

DocumentKind kindOf(std::string_view name, std::string_view text) {
  const std::string_view header = firstLine(text);
  // The header is tested before the name, so "x.kes" beginning with "--- !VOLP" is a program and
  // is never paired with a source.
  if (header.starts_with("--- !VOLP")) return DocumentKind::Program;
  if (header.starts_with("--- !KESP")) return DocumentKind::Transform;
  return extensionOf(name) == "kes" ? DocumentKind::Transform : DocumentKind::Source;
}

std::string namedSource(std::string_view text) {
  // The header is the first line; the comment stands in the block of
  // comment lines after it, where a reader looks for what the file is.
  std::size_t at = text.find('\n');
  while (at != std::string_view::npos) {
    const std::size_t next = text.find('\n', at + 1);
    // `at` is the break before the line and `next` the one after it: with 3 and 8 the line starts
    // at 4 and has 8 - 3 - 1 = 4 bytes.
    const std::string_view line =
        trimmed(text.substr(at + 1, next == std::string_view::npos ? text.npos : next - at - 1));
    if (line.starts_with(kSourceComment)) {
      return std::string(trimmed(line.substr(kSourceComment.size())));
    }
    // Blank lines and other comments are passed over; the first line of content ends the search,
    // so the same words further down name nothing.
    if (!line.empty() && line.front() != '#') break;
    at = next;
  }
  return {};
}

std::vector<std::string> sourceCandidates(std::string_view transformName) {
  if (extensionOf(transformName) != "kes") return {};
  // The 4 is the length of ".kes", which the test above has found at the end of the name.
  const std::string stem(transformName.substr(0, transformName.size() - 4));
  std::vector<std::string> names{stem + ".yaml", stem + ".yml"};
  // A stem with an extension of its own pairs with another transform.
  if (extensionOf(stem).empty() && !stem.empty() && stem.back() != '/') names.push_back(stem);
  return names;
}

std::string folderOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::vector<std::string> CheckUnit::names() const {
  switch (mode) {
    case Mode::Pair: return {source, transform};
    case Mode::Program:
    case Mode::TransformAlone: return {transform};
    case Mode::SourceAlone: return {source};
  }
  return {};
}

std::string Workspace::nameOfUri(std::string_view uri) {
  std::string path = pathOfUri(uri);
  // A URI kept as its own name does not start with '/' in the usual "scheme:" form, and the
  // lookups below therefore never seek it on disk.
  return path.empty() ? std::string(uri) : path;
}

void Workspace::open(const std::string& uri, std::string text, std::int64_t version) {
  // Opening a URI that is already open reuses its entry and overwrites every field.
  Open& document = open_[uri];
  document.uri = uri;
  document.name = nameOfUri(uri);
  document.text = std::move(text);
  document.version = version;
}

bool Workspace::change(const std::string& uri, const std::vector<Change>& changes,
                       std::int64_t version) {
  const auto it = open_.find(uri);
  if (it == open_.end()) return false;
  std::string& text = it->second.text;
  for (const Change& change : changes) {
    if (!change.range) {
      text = change.text;
      continue;
    }
    // Each range refers to the text as the changes before it left it, so the line map is rebuilt
    // every round; it also only views the text and is stale once replace has run.
    const LineMap lines(text);
    std::size_t from = lines.offsetOf(change.range->start);
    std::size_t to = lines.offsetOf(change.range->end);
    if (to < from) std::swap(from, to);
    text.replace(from, to - from, change.text);
  }
  it->second.version = version;
  return true;
}

void Workspace::close(const std::string& uri) { open_.erase(uri); }

// The pointer goes into the map's own node: opening or closing other documents leaves it valid,
// closing this one does not.
const Workspace::Open* Workspace::find(const std::string& uri) const {
  const auto it = open_.find(uri);
  return it == open_.end() ? nullptr : &it->second;
}

const Workspace::Open* Workspace::findByName(const std::string& name) const {
  // The map is keyed by URI, so a name takes a scan; if two URIs share a name, the first in URI
  // order wins.
  for (const auto& [uri, document] : open_) {
    if (document.name == name) return &document;
  }
  return nullptr;
}

std::string Workspace::uriOf(const std::string& name) const {
  if (const Open* document = findByName(name)) return document->uri;
  // No look at the disk here: a path gets a URI even when its file is missing.
  if (name.starts_with('/')) return uriOfPath(name);
  return {};
}

bool Workspace::exists(const std::string& name) const {
  return findByName(name) != nullptr || (name.starts_with('/') && isRegularFile(name));
}

std::optional<std::string> Workspace::textOf(const std::string& name) const {
  // The open buffer comes first, so unsaved edits are what gets checked.
  if (const Open* document = findByName(name)) return document->text;
  return readFile(name);
}

std::optional<std::string> Workspace::readFile(const std::string& name) {
  // Relative names are refused rather than resolved against the working directory, and the file
  // type is tested before opening because opening a pipe could block.
  if (!name.starts_with('/') || !isRegularFile(name)) return std::nullopt;
  std::ifstream in(name, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

std::string Workspace::transformFor(const std::string& sourceName) const {
  const std::string transform = withExtension(sourceName, "kes");
  // A name that already ends in ".kes" would come back unchanged and be paired with itself.
  if (transform != sourceName && exists(transform)) return transform;
  // An open transform that names this source.
  for (const auto& [uri, document] : open_) {
    if (kindOf(document.name, document.text) != DocumentKind::Transform) continue;
    if (sourceFor(document.name, document.text) == sourceName) return document.name;
  }
  return {};
}

std::string Workspace::sourceFor(const std::string& transformName, std::string_view text) const {
  const std::string named = namedSource(text);
  // A named source is returned without checking that it exists, which unitOf does, and it rules
  // out the candidates by name. In "/a/x.kes", "in/d.yaml" becomes "/a/in/d.yaml".
  if (!named.empty()) return named.starts_with('/') ? named : folderOf(transformName) + named;
  for (const std::string& candidate : sourceCandidates(transformName)) {
    if (exists(candidate)) return candidate;
  }
  return {};
}

CheckUnit Workspace::unitOf(const Open& document) const {
  using Mode = CheckUnit::Mode;
  switch (kindOf(document.name, document.text)) {
    case DocumentKind::Program: return {Mode::Program, {}, document.name};
    case DocumentKind::Transform: {
      const std::string source = sourceFor(document.name, document.text);
      if (!source.empty() && exists(source)) return {Mode::Pair, source, document.name};
      // The source may be a named path that was not found, or empty; names() leaves it out either
      // way.
      return {Mode::TransformAlone, source, document.name};
    }
    case DocumentKind::Source: {
      const std::string transform = transformFor(document.name);
      if (transform.empty()) {
        return {Mode::SourceAlone, document.name, withExtension(document.name, "kes")};
      }
      // With "/a/x.yaml" and "/a/x.kes" both open and no source comment, either document yields
      // the same unit, so comparing units shows that one run serves both.
      return {Mode::Pair, document.name, transform};
    }
  }
  return {};
}

}  // namespace kesp::lsp
