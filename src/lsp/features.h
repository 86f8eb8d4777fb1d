// SPDX-License-Identifier: MIT
// What the language server knows of kesp's languages, without any protocol:
// completion, hover and go-to-definition over the text of a transform, a
// source document or a program, with the paired document when there is one.
// Texts that do not load (a buffer half typed) are read line by line around
// the cursor, so every request gets an answer and none fails.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kesp::lsp {

enum class DocumentKind { Transform, Source, Program };

/// 0-based line and character; the character counts UTF-16 code units, as
/// the protocol does.
struct TextPosition {
  std::size_t line = 0;
  std::size_t character = 0;
  friend bool operator==(const TextPosition&, const TextPosition&) = default;
};

struct TextRange {
  TextPosition start, end;
  friend bool operator==(const TextRange&, const TextRange&) = default;
};

/// The document asked about and its pair: a transform's source, a source's
/// transform; pairText is empty when there is none.
struct Documents {
  DocumentKind kind;
  std::string_view text;
  std::string_view pairText;
};

struct Completion {
  std::string label, insertText, detail, documentation;
  enum class Kind { Keyword, Function, Method, Field } kind;
  /// The text insertText replaces: the word typed so far, or the whole name
  /// of a key being renamed (whose colon then stays and is not inserted).
  TextRange range;
};

struct Hover {
  std::string markdown;
  TextRange range;  // the word hovered
};

struct Place {
  bool inPair;  // the place is in pairText's document
  TextRange range;
};

/// What may be typed at the position, best first; empty when nothing fits.
std::vector<Completion> complete(const Documents&, TextPosition);

/// The doc of the reserved key, directive or built-in at the position, a
/// method's name with the variables it reads, or a source key's value;
/// nothing when the position holds none of them.
std::optional<Hover> hover(const Documents&, TextPosition);

/// Where the name at the position is defined: a method's key for a call, the
/// matching source keys for a transform's per-key entry (in pairText), and
/// for a source key the per-key entries of its transform that walk it (in
/// pairText too).
std::vector<Place> definition(const Documents&, TextPosition);

}  // namespace kesp::lsp
