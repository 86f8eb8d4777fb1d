// SPDX-License-Identifier: MIT
// The documents the editor has open, with their unsaved texts, and the
// pairing that decides what kesp-check runs for each: a transform with its
// source, a source with its transform, a program alone.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/features.h"

namespace kesp::lsp {

/// The comment that names a transform's source when none has its name;
/// written among the comment lines right after the header, its path
/// relative to the transform's folder.
inline constexpr std::string_view kSourceComment = "# kesp-source:";

/// A document's kind by its header line, else by its name: `--- !VOLP` is
/// a program, `--- !KESP` or a name ending in ".kes" a transform, anything
/// else a source.
DocumentKind kindOf(std::string_view name, std::string_view text);

/// The path a kSourceComment names, as written; empty when there is none.
std::string namedSource(std::string_view transformText);

/// The sources kesp's default-transform rule pairs with a transform, in
/// the order tried: for "X.kes", "X.yaml", "X.yml" and "X".
std::vector<std::string> sourceCandidates(std::string_view transformName);

/// The folder of a path, with its trailing '/'; empty for a bare name.
std::string folderOf(std::string_view path);

/// One run of kesp-check: which documents it reads, by name (the path of a
/// file, the URI of a buffer that is no file).
struct CheckUnit {
  enum class Mode {
    Pair,            // transform mode on a source and a transform
    Program,         // program mode
    SourceAlone,     // YAML that no transform reads: not kesp's, nothing runs
    TransformAlone,  // a transform whose source is nowhere: nothing runs
  } mode = Mode::Pair;
  std::string source, transform;  // a program's name is in `transform`
  friend auto operator<=>(const CheckUnit&, const CheckUnit&) = default;
  /// The names the unit reports on.
  std::vector<std::string> names() const;
};

class Workspace {
 public:
  struct Open {
    std::string uri;
    std::string name;
    std::string text;
    std::int64_t version = 0;
  };
  struct Change {
    std::optional<TextRange> range;  // none: the whole text
    std::string text;
  };

  /// The name a URI is known by: its path for a file, else the URI.
  static std::string nameOfUri(std::string_view uri);

  void open(const std::string& uri, std::string text, std::int64_t version);
  /// False when the document is not open.
  bool change(const std::string& uri, const std::vector<Change>& changes, std::int64_t version);
  void close(const std::string& uri);

  const Open* find(const std::string& uri) const;
  const Open* findByName(const std::string& name) const;
  const std::map<std::string, Open>& all() const { return open_; }

  /// The URI findings about a name go to: the open document's, else the
  /// file's; empty for a name that is neither open nor a path.
  std::string uriOf(const std::string& name) const;
  /// Whether a name is an open document or a readable file.
  bool exists(const std::string& name) const;
  /// The text of a name: the open buffer's, else the file's; nothing when
  /// neither can be had.
  std::optional<std::string> textOf(const std::string& name) const;
  /// The text of the file a name is the path of; nothing when it is no
  /// readable regular file. Touches no open document.
  static std::optional<std::string> readFile(const std::string& name);

  /// What kesp-check runs for an open document.
  CheckUnit unitOf(const Open& document) const;
  /// The transform a source is checked with; empty when there is none.
  std::string transformFor(const std::string& sourceName) const;
  /// The source a transform is checked with; empty when there is none.
  std::string sourceFor(const std::string& transformName, std::string_view text) const;

 private:
  std::map<std::string, Open> open_;  // by URI
};

}  // namespace kesp::lsp
