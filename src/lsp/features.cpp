// SPDX-License-Identifier: MIT
// UNFINISHED: every request answers nothing yet; the interface is here so
// that the server compiles against it.
#include "lsp/features.h"

namespace kesp::lsp {

std::vector<Completion> complete(const Documents&, TextPosition) { return {}; }
std::optional<Hover> hover(const Documents&, TextPosition) { return std::nullopt; }
std::vector<Place> definition(const Documents&, TextPosition) { return {}; }

}  // namespace kesp::lsp
