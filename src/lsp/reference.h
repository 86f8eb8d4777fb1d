// SPDX-License-Identifier: MIT
// The one-paragraph docs of the names a transform or program may use: the
// reserved keys, the directives and the built-ins. The same paragraphs are
// the last section of docs/cheatsheet.md; the unit tests hold the two to
// each other, word for word.
#pragma once

#include <span>
#include <string_view>

namespace kesp::lsp {

enum class NameKind { ReservedKey, Directive, BuiltIn };

struct NameDoc {
  NameKind kind;
  std::string_view name;      // as the engine knows it: "kes-head", "kes-key", "print"
  std::string_view markdown;  // the paragraph, with its line breaks
};

/// Every doc, in the order of the cheatsheet.
std::span<const NameDoc> nameDocs();

/// The doc of `name` of that kind; null for a name kesp does not have.
const NameDoc* findNameDoc(NameKind kind, std::string_view name);

}  // namespace kesp::lsp
