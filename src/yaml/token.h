// SPDX-License-Identifier: MIT
// The token record that the reader produces and the writer takes.
#pragma once

#include <cstdint>
#include <string_view>

namespace kesp {

enum Yaml_TokenKind : std::int32_t {
  None = 0,       // the scanner was never initialised
  End = 1,        // the document is finished; repeats forever
  BeginHash = 2,  // entries follow, closed by one EndBlock
  BeginList = 3,  // items follow, closed by one EndBlock
  EndBlock = 4,   // the innermost open hash or list ends
  Scalar = 5,     // a scalar value
};

struct Yaml_Token {
  std::string_view key;      // entry name; empty for list items and the body's first token
  std::string_view value;    // a Scalar's text as written
  std::string_view skipped;  // blank and comment lines passed while producing the token
  Yaml_TokenKind kind = None;
  bool plain = false;        // a Scalar whose text has no quote and no backslash

};

}  // namespace kesp
