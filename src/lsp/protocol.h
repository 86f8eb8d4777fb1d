// SPDX-License-Identifier: MIT
// The language server's wire: messages framed by a Content-Length header,
// JSON-RPC's error codes, and the conversion between byte offsets and the
// protocol's positions (0-based lines, characters in UTF-16 code units).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/features.h"

namespace kesp::lsp {

/// JSON-RPC's and the protocol's error codes.
namespace errors {
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;
inline constexpr int kServerNotInitialized = -32002;
}  // namespace errors

/// The longest message body taken: a 1 MB document escaped as JSON is a few
/// MB, and a header claiming more than this is a broken client, whose bytes
/// are skipped rather than held in memory.
inline constexpr std::size_t kMaxMessageBytes = std::size_t(256) << 20;

/// One message, header and body, as written to the client.
std::string frame(std::string_view body);

/// Reads framed messages from a byte stream.
class MessageReader {
 public:
  /// Fills up to n bytes, returns how many; 0 at the end of the stream.
  using Read = std::function<std::size_t(char* buffer, std::size_t n)>;
  explicit MessageReader(Read read) : read_(std::move(read)) {}

  enum class Status { Message, Malformed, End };
  /// The next message's body. Malformed: a header without a usable
  /// Content-Length, or a body past kMaxMessageBytes (skipped); `problem`
  /// says which, and reading can go on. End: the stream ended, also in the
  /// middle of a message.
  Status next(std::string& body, std::string& problem);

 private:
  bool fill();  // false at the end of the stream
  bool readLine(std::string& line);

  Read read_;
  std::vector<char> buffer_ = std::vector<char>(64 * 1024);
  std::size_t begin_ = 0, end_ = 0;
};

/// Line starts of a text, for converting offsets to positions and back.
/// Lines end at '\n' (a CR before it stays part of the line, as kesp-check
/// counts columns).
class LineMap {
 public:
  explicit LineMap(std::string_view text);
  std::string_view text() const { return text_; }
  std::size_t lineCount() const { return starts_.size(); }
  /// The line's text without its '\n'; empty past the last line.
  std::string_view line(std::size_t line) const;
  /// The byte offset of a position; a character past the line's end is
  /// its end, a line past the last is the end of the text.
  std::size_t offsetOf(TextPosition position) const;
  /// The position of a byte offset (clamped to the text).
  TextPosition positionOf(std::size_t offset) const;

 private:
  std::string_view text_;
  std::vector<std::size_t> starts_;
};

/// UTF-16 code units of a piece of UTF-8 (an invalid byte counts one).
std::size_t utf16Length(std::string_view text);
/// The byte length of the longest prefix of `line` that takes at most
/// `units` UTF-16 code units, never cutting a character.
std::size_t bytesForUtf16(std::string_view line, std::size_t units);

/// The path a file: URI names (percent-decoded); empty for another scheme.
std::string pathOfUri(std::string_view uri);
/// The file: URI of an absolute path.
std::string uriOfPath(std::string_view path);

}  // namespace kesp::lsp
