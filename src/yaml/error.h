// SPDX-License-Identifier: MIT
// Exception classes of kesp and the fixed message texts of the YAML library.
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

namespace kesp {

/// Root of every failure kesp reports; carries the message the driver prints.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const std::string& getMessage() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

/// A failure of the system's own logic. The link to a further Error is kept
/// for compatibility with callers that chain errors; kesp leaves it empty.
class Error : public Exception {
 public:
  explicit Error(std::string message) : Exception(std::move(message)) {}
  const Error* next = nullptr;
};

/// Raised by the file facility: "<name>: <reason>".
class FileException : public Exception {
 public:
  explicit FileException(std::string message) : Exception(std::move(message)) {}
};

/// Malformed YAML input or a failed output step; always one of the texts in
/// yaml_messages below. The message never carries a position; a failure of
/// reading also tells, apart from it, the byte offset where reading stopped.
class Yaml_Error : public Error {
 public:
  static constexpr std::size_t kNoOffset = std::size_t(-1);
  explicit Yaml_Error(std::string message, std::size_t offset = kNoOffset)
      : Error(std::move(message)), offset_(offset) {}
  /// Byte offset into the text being read where reading stopped, or
  /// kNoOffset (writer failures, and errors not raised by reading).
  std::size_t offset() const noexcept { return offset_; }

 private:
  std::size_t offset_;
};

/// A caller broke an operation's precondition (wrong node kind, index out of
/// range, ...). Travels and is reported like every other failure.
class InternalError : public Error {
 public:
  explicit InternalError(std::string message) : Error(std::move(message)) {}
};

namespace yaml_messages {
inline constexpr std::string_view kInitialization = "YAML Initialization Error";
inline constexpr std::string_view kType = "YAML Type Error";
inline constexpr std::string_view kSyntax = "YAML Error";
inline constexpr std::string_view kStructure = "YAML Structure Error";
inline constexpr std::string_view kOutput = "YAML Output Error";
inline constexpr std::string_view kWriterInitialization = "YAML Writer Initialization Error";
inline constexpr std::string_view kInvalidUtf8 = "invalid UTF-8 sequence";
}  // namespace yaml_messages

[[noreturn]] inline void throwYamlError(std::string_view message,
                                        std::size_t offset = Yaml_Error::kNoOffset) {
  throw Yaml_Error(std::string(message), offset);
}

[[noreturn]] inline void throwInternal(std::string_view message) {
  throw InternalError(std::string(message));
}

}  // namespace kesp
