// SPDX-License-Identifier: MIT
// Yaml_Scanner: turns the text of one document into tokens, one per request.
// It never raises; every operation reports failure by its result. All the
// texts it hands out are views into the input.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <string_view>

#include "yaml/token.h"

namespace kesp {

enum Yaml_ScannerState : std::int32_t {
  Uninitialised = 0,
  AtEnd = 1,
  AtStart = 2,
  InBody = 3,  // 3 + N: N EndBlock tokens are owed
};

struct Yaml_Scanner {
  Yaml_Token token;
  std::int32_t remaining = 0;      // unread bytes
  const char* cursor = nullptr;    // next unread byte
  std::string_view tag;            // document type tag, empty when none
  std::int32_t stackCapacity = 0;  // indentation stack: widths of the open levels
  std::int32_t stackCount = 0;
  std::int32_t* stack = nullptr;
  std::int32_t state = Uninitialised;
  std::pmr::memory_resource* storage = nullptr;  // owned; released as a whole
};

/// Reads the byte-order mark and the header and produces the first token.
/// Fails on a header "!" without a name, a "|" body without a line break,
/// storage that cannot be obtained, and input longer than 32-bit counts allow.
bool scannerInit(Yaml_Scanner& s, std::string_view text);
/// Produces the next token; false on a syntax error.
bool scannerNext(Yaml_Scanner& s);
/// Advances past the current element and everything inside it.
bool scannerSkip(Yaml_Scanner& s);
/// Releases the indentation stack's storage; safe to call twice.
void scannerRelease(Yaml_Scanner& s);

}  // namespace kesp
