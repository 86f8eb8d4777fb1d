// SPDX-License-Identifier: MIT
// Yaml_Emitter: writes Yaml_Token records as lines of YAML text into a
// buffer kept in memory. It never raises; every operation reports failure
// by its result. Its buffer and stack come from storage of its own that is
// released in one step.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <string_view>

#include "yaml/token.h"

namespace kesp {

struct Yaml_Emitter {
  std::int32_t bufferCapacity = 0;  // output buffer: starts at 4096 bytes, doubles
  std::int32_t bufferLength = 0;    // bytes written so far
  char* buffer = nullptr;
  std::int32_t stackCapacity = 0;  // open collections: starts at 16 entries, doubles
  std::int32_t stackCount = 0;     // the depth
  Yaml_TokenKind* stack = nullptr;  // BeginHash or BeginList, innermost last
  std::string_view indentUnit;      // written depth - 1 times before a line
  std::string_view lineEnd;         // written at the end of every line
  std::pmr::memory_resource* storage = nullptr;  // owned; released as a whole
};

/// Sets up storage, buffer and stack, copies both settings and writes the
/// header ("---", " !" and the tag if any, two line ends); false if it cannot.
bool emitterInit(Yaml_Emitter& e, std::string_view indentUnit, std::string_view lineEnd,
                 std::string_view tag);
/// Writes one token; false for EndBlock at depth 0, a named Scalar in a list,
/// an unnamed one in a hash, kind None or unknown, or no room to grow within
/// 32-bit counts. Bytes already written stay; the stack is left as it was.
bool emitterEmit(Yaml_Emitter& e, const Yaml_Token& token);
/// Releases the storage and clears the record; does nothing if there is none.
void emitterRelease(Yaml_Emitter& e);

}  // namespace kesp
