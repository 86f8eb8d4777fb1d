// SPDX-License-Identifier: MIT
// The writer behind kesp's standard-output sink: generated lines gathered
// in a large buffer and handed to stdio in large pieces, so that a line
// costs one copy instead of two calls into stdio.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>

namespace kesp {

class StdoutLines {
 public:
  /// Lines for `stream` (standard output unless told), which should be
  /// unbuffered: the buffer here does stdio's work.
  explicit StdoutLines(std::FILE* stream = stdout) : stream_(stream) {}
  StdoutLines(const StdoutLines&) = delete;
  StdoutLines& operator=(const StdoutLines&) = delete;

  /// Buffers one line: the text up to a NUL, every CR LF as LF (a lone CR
  /// or LF stays), then LF. A write that fails sets the stream's error flag.
  void write(std::string_view text);
  /// Hands the buffered bytes to the stream; a failure sets its error flag.
  void flush();
  /// Flushes the buffer and the stream; false when any write failed.
  bool finish();

 private:
  void put(std::string_view bytes);
  void writeLong(std::string_view text);

  std::FILE* stream_;
  char data_[1 << 16];
  std::size_t size_ = 0;
};

}  // namespace kesp
