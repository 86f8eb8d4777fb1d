// SPDX-License-Identifier: MIT
// Writes tokens as YAML lines: one line per begin of a nested collection
// and per scalar, indentation by depth, and skipped text as comment lines at
// the positions where the reader collects it, so a token stream read and
// emitted again keeps its comments beside the same entries.
#include "yaml/emitter.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

namespace kesp {
namespace {

constexpr std::int32_t kInitialBuffer = 4096;
constexpr std::int32_t kInitialStack = 16;
constexpr std::int32_t kMaxCapacity = std::numeric_limits<std::int32_t>::max();

// Moves `count` elements of `size` bytes into a new block of `capacity`
// elements; the old block is given back. False when memory is refused.
bool regrow(std::pmr::memory_resource* storage, void*& block, std::int32_t oldCapacity,
            std::int32_t newCapacity, std::int32_t count, std::size_t size, std::size_t align) {
  void* fresh = nullptr;
  try {
    fresh = storage->allocate(std::size_t(newCapacity) * size, align);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (count > 0) std::memcpy(fresh, block, std::size_t(count) * size);
  if (block) storage->deallocate(block, std::size_t(oldCapacity) * size, align);
  block = fresh;
  return true;
}

// The capacity after doubling `capacity` until `needed` fits; 0 when that
// would pass the signed 32-bit range.
std::int32_t doubledCapacity(std::int32_t capacity, std::int64_t needed) {
  std::int64_t grown = capacity > 0 ? capacity : 1;
  while (grown < needed) {
    grown *= 2;
    if (grown > kMaxCapacity) return 0;
  }
  return static_cast<std::int32_t>(grown);
}

bool writeBytes(Yaml_Emitter& e, std::string_view bytes) {
  if (bytes.empty()) return true;
  if (bytes.size() > std::size_t(kMaxCapacity)) return false;
  const std::int64_t needed = std::int64_t(e.bufferLength) + std::int64_t(bytes.size());
  if (needed > e.bufferCapacity) {
    std::int32_t capacity = doubledCapacity(e.bufferCapacity, needed);
    if (capacity == 0) return false;
    void* block = e.buffer;
    if (!regrow(e.storage, block, e.bufferCapacity, capacity, e.bufferLength, 1, 1)) return false;
    e.buffer = static_cast<char*>(block);
    e.bufferCapacity = capacity;
  }
  std::memcpy(e.buffer + e.bufferLength, bytes.data(), bytes.size());
  e.bufferLength = static_cast<std::int32_t>(needed);
  return true;
}

bool writeIndent(Yaml_Emitter& e) {
  for (std::int32_t i = 1; i < e.stackCount; ++i) {
    if (!writeBytes(e, e.indentUnit)) return false;
  }
  return true;
}

bool push(Yaml_Emitter& e, Yaml_TokenKind kind) {
  if (e.stackCount == e.stackCapacity) {
    std::int32_t capacity = doubledCapacity(e.stackCapacity, std::int64_t(e.stackCount) + 1);
    if (capacity == 0) return false;
    void* block = e.stack;
    if (!regrow(e.storage, block, e.stackCapacity, capacity, e.stackCount, sizeof(Yaml_TokenKind),
                alignof(Yaml_TokenKind))) {
      return false;
    }
    e.stack = static_cast<Yaml_TokenKind*>(block);
    e.stackCapacity = capacity;
  }
  e.stack[e.stackCount++] = kind;
  return true;
}

// Skipped text as comment lines: blanks and "#" pass, each line break
// becomes the emitter's line end, and text that precedes any "#" gets one
// inserted (once per skipped text, not once per line).
bool writeComments(Yaml_Emitter& e, std::string_view text) {
  bool marked = false;
  bool lineOpen = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char b = text[i];
    if (b == '\r' || b == '\n') {
      if (b == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      if (!writeBytes(e, e.lineEnd)) return false;
      lineOpen = false;
      continue;
    }
    if (b == '#') marked = true;
    else if (b != ' ' && b != '\t' && !marked) {
      if (!writeBytes(e, "#")) return false;
      marked = true;
    }
    if (!writeBytes(e, std::string_view(&b, 1))) return false;
    lineOpen = true;
  }
  return !lineOpen || writeBytes(e, e.lineEnd);
}

bool emitBegin(Yaml_Emitter& e, const Yaml_Token& token) {
  if (e.stackCount > 0) {
    if (!writeIndent(e)) return false;
    if (e.stack[e.stackCount - 1] == BeginHash) {
      if (!writeBytes(e, token.key) || !writeBytes(e, ":")) return false;
    } else if (!writeBytes(e, "-")) {
      return false;
    }
    if (!writeBytes(e, e.lineEnd)) return false;
  }
  return writeComments(e, token.skipped) && push(e, token.kind);
}

// A scalar with no open collection is the whole document: a block literal.
bool emitTopScalar(Yaml_Emitter& e, const Yaml_Token& token) {
  if (!writeComments(e, token.skipped)) return false;
  if (!writeBytes(e, "|") || !writeBytes(e, e.lineEnd)) return false;
  if (token.value.empty()) return true;
  if (!writeBytes(e, token.value)) return false;
  const char last = token.value.back();
  return last == '\r' || last == '\n' || writeBytes(e, e.lineEnd);
}

bool emitScalar(Yaml_Emitter& e, const Yaml_Token& token) {
  if (!writeIndent(e)) return false;
  const bool inHash = e.stack[e.stackCount - 1] == BeginHash;
  if (!token.key.empty()) {
    if (!inHash) return false;
    if (!writeBytes(e, token.key) || !writeBytes(e, ": ")) return false;
  } else {
    if (inHash) return false;
    if (!writeBytes(e, "- ")) return false;
  }
  return writeBytes(e, token.value) && writeBytes(e, e.lineEnd) &&
         writeComments(e, token.skipped);
}

// Copies a setting into the emitter's storage so the caller's string need
// not outlive the emitter.
bool keep(Yaml_Emitter& e, std::string_view text, std::string_view& field) {
  if (text.empty()) {
    field = {};
    return true;
  }
  if (text.size() > std::size_t(kMaxCapacity)) return false;
  try {
    char* copy = static_cast<char*>(e.storage->allocate(text.size(), 1));
    std::memcpy(copy, text.data(), text.size());
    field = std::string_view(copy, text.size());
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

bool emitterInit(Yaml_Emitter& e, std::string_view indentUnit, std::string_view lineEnd,
                 std::string_view tag) {
  e = Yaml_Emitter{};
  e.storage = new (std::nothrow) std::pmr::unsynchronized_pool_resource();
  if (!e.storage) return false;
  void* buffer = nullptr;
  void* stack = nullptr;
  bool ok = regrow(e.storage, buffer, 0, kInitialBuffer, 0, 1, 1) &&
            regrow(e.storage, stack, 0, kInitialStack, 0, sizeof(Yaml_TokenKind),
                   alignof(Yaml_TokenKind));
  e.buffer = static_cast<char*>(buffer);
  e.stack = static_cast<Yaml_TokenKind*>(stack);
  if (ok) {
    e.bufferCapacity = kInitialBuffer;
    e.stackCapacity = kInitialStack;
    ok = keep(e, indentUnit, e.indentUnit) && keep(e, lineEnd, e.lineEnd) &&
         writeBytes(e, "---") && (tag.empty() || (writeBytes(e, " !") && writeBytes(e, tag))) &&
         writeBytes(e, e.lineEnd) && writeBytes(e, e.lineEnd);
  }
  if (!ok) emitterRelease(e);
  return ok;
}

bool emitterEmit(Yaml_Emitter& e, const Yaml_Token& token) {
  if (!e.storage) return false;
  switch (token.kind) {
    case BeginHash:
    case BeginList:
      return emitBegin(e, token);
    case EndBlock:
      if (e.stackCount == 0) return false;
      --e.stackCount;
      return true;
    case Scalar:
      return e.stackCount == 0 ? emitTopScalar(e, token) : emitScalar(e, token);
    case End:
      return true;
    default:
      return false;
  }
}

void emitterRelease(Yaml_Emitter& e) {
  // The pool gives every block back when it is destroyed.
  delete e.storage;
  e = Yaml_Emitter{};
}

}  // namespace kesp
