// SPDX-License-Identifier: MIT
#include "driver/stdout_lines.h"

#include <cstdint>
#include <cstring>

namespace kesp {
namespace {

// The text up to its first NUL byte, as "%.*s" would write it.
std::string_view untilNul(std::string_view text) {
  if (text.empty()) return text;  // an empty view may have no storage at all
  const void* nul = std::memchr(text.data(), '\0', text.size());
  return nul ? text.substr(0, static_cast<const char*>(nul) - text.data()) : text;
}

void writeBytes(std::FILE* stream, std::string_view bytes) {
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), stream);
}

// Sixteen bytes as one value, for the compiler's vector instructions where
// the machine has them.
using Chunk = unsigned char __attribute__((vector_size(16)));

// The chunk at `from`, copied; nonzero bytes where it holds a NUL or a CR.
Chunk copyChunk(char* to, const char* from) {
  Chunk chunk;
  std::memcpy(&chunk, from, sizeof chunk);
  std::memcpy(to, &chunk, sizeof chunk);
  return (chunk == 0) | (chunk == '\r');
}

// 8 to 15 bytes, as two words that may overlap.
bool copyWords(char* to, const char* from, std::size_t n) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  std::uint64_t head, tail;
  std::memcpy(&head, from, 8);
  std::memcpy(&tail, from + n - 8, 8);
  std::memcpy(to, &head, 8);
  std::memcpy(to + n - 8, &tail, 8);
  // A byte's high bit is set where the word has a zero byte (or, only after
  // one, at random).
  auto zeros = [](std::uint64_t word) { return (word - kOnes) & ~word; };
  const std::uint64_t crs = kOnes * '\r';
  return ((zeros(head) | zeros(tail) | zeros(head ^ crs) | zeros(tail ^ crs)) & (kOnes * 0x80)) ==
         0;
}

bool copyBytes(char* to, const char* from, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (from[i] == '\0' || from[i] == '\r') return false;
    to[i] = from[i];
  }
  return true;
}

// Copies n bytes to `to`, sixteen at a time where there are as many; false,
// with `to` partly written, when they hold a NUL or a CR.
bool copyPlain(char* to, const char* from, std::size_t n) {
  if (n < 16) return n < 8 ? copyBytes(to, from, n) : copyWords(to, from, n);
  Chunk found{};
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) found |= copyChunk(to + i, from + i);
  // The last chunk overlaps the one before: its bytes were looked at, and
  // are written alike.
  if (i < n) found |= copyChunk(to + n - 16, from + n - 16);
  std::uint64_t half[2];
  std::memcpy(half, &found, sizeof half);
  return (half[0] | half[1]) == 0;
}

std::size_t dropCrBeforeLf(char* text, std::size_t n) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') continue;
    text[kept++] = text[i];
  }
  return kept;
}

}  // namespace

void StdoutLines::write(std::string_view text) {
  // Most lines hold neither byte: copied and searched for both in one pass.
  if (text.size() < sizeof data_ / 2) {
    if (text.size() >= sizeof data_ - size_) flush();
    char* line = data_ + size_;
    if (copyPlain(line, text.data(), text.size())) {
      line[text.size()] = '\n';
      size_ += text.size() + 1;
      return;
    }
  }
  text = untilNul(text);
  if (text.size() >= sizeof data_) return writeLong(text);
  if (text.size() >= sizeof data_ - size_) flush();
  char* line = data_ + size_;
  if (!text.empty()) std::memcpy(line, text.data(), text.size());
  std::size_t n = text.size();
  if (n && std::memchr(line, '\r', n)) n = dropCrBeforeLf(line, n);
  line[n] = '\n';
  size_ += n + 1;
}

void StdoutLines::flush() {
  writeBytes(stream_, {data_, size_});
  size_ = 0;
}

bool StdoutLines::finish() {
  flush();
  return std::fflush(stream_) == 0 && !std::ferror(stream_);
}

// Bytes into the buffer, or straight out when they would fill it.
void StdoutLines::put(std::string_view bytes) {
  if (bytes.size() >= sizeof data_ - size_) flush();
  if (bytes.size() >= sizeof data_) return writeBytes(stream_, bytes);
  if (!bytes.empty()) std::memcpy(data_ + size_, bytes.data(), bytes.size());
  size_ += bytes.size();
}

void StdoutLines::writeLong(std::string_view text) {
  std::size_t start = 0;
  for (std::size_t cr = text.find('\r'); cr != std::string_view::npos;
       cr = text.find('\r', cr + 1)) {
    if (cr + 1 < text.size() && text[cr + 1] == '\n') {
      put(text.substr(start, cr - start));
      start = cr + 1;
    }
  }
  put(text.substr(start));
  put("\n");
}

}  // namespace kesp
