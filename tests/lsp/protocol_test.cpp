// SPDX-License-Identifier: MIT
// The language server's wire: framing and its failures, positions in UTF-16
// code units, file URIs.
#include "lsp/protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace kesp::lsp {
namespace {

// A reader over fixed bytes, handing them out `chunk` bytes at a time so
// that a header or body split across reads is exercised.
MessageReader readerOver(const std::string& bytes, std::size_t chunk) {
  auto at = std::make_shared<std::size_t>(0);
  return MessageReader([bytes, chunk, at](char* buffer, std::size_t n) {
    const std::size_t take = std::min({n, chunk, bytes.size() - *at});
    std::memcpy(buffer, bytes.data() + *at, take);
    *at += take;
    return take;
  });
}

struct Read {
  MessageReader::Status status;
  std::string body;  // the body, or the problem of a malformed message
};

std::vector<Read> readAll(const std::string& bytes, std::size_t chunk) {
  MessageReader reader = readerOver(bytes, chunk);
  std::vector<Read> out;
  for (;;) {
    std::string body, problem;
    const MessageReader::Status status = reader.next(body, problem);
    out.push_back({status, status == MessageReader::Status::Message ? body : problem});
    if (status == MessageReader::Status::End) return out;
  }
}

TEST(Framing, FrameWritesTheBodysLengthInBytes) {
  EXPECT_EQ(frame("{\"a\":\"\xC3\xA9\"}"), "Content-Length: 10\r\n\r\n{\"a\":\"\xC3\xA9\"}");
}

TEST(Framing, MessagesReadAlikeWhateverTheReadsSizes) {
  const std::string bytes = frame("{\"id\":1}") + frame("") +
                            "content-length:  3 \r\nContent-Type: application/json\r\n\r\n[1]" +
                            "Content-Length: 2\n\n{}";
  for (const std::size_t chunk :
       {std::size_t(1), std::size_t(2), std::size_t(7), std::size_t(1000)}) {
    SCOPED_TRACE(chunk);
    const std::vector<Read> reads = readAll(bytes, chunk);
    ASSERT_EQ(reads.size(), 5u);
    EXPECT_EQ(reads[0].body, "{\"id\":1}");
    EXPECT_EQ(reads[1].body, "");
    EXPECT_EQ(reads[2].body, "[1]");
    EXPECT_EQ(reads[3].body, "{}");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(reads[i].status, MessageReader::Status::Message);
    EXPECT_EQ(reads[4].status, MessageReader::Status::End);
  }
}

TEST(Framing, BrokenHeadersAreReportedAndReadingGoesOn) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string problem;
  };
  const Case cases[] = {
      {"no Content-Length", "Content-Type: x\r\n\r\n", "a header without Content-Length"},
      {"a length that is no number", "Content-Length: ten\r\n\r\n",
       "Content-Length is not a number"},
      {"a negative length", "Content-Length: -1\r\n\r\n", "Content-Length is not a number"},
      {"a line without a colon", "garbage\r\n\r\n", "a header line without ':'"},
      {"a length past the limit, skipped",
       "Content-Length: " + std::to_string(kMaxMessageBytes + 1) + "\r\n\r\n" +
           std::string(kMaxMessageBytes + 1, 'x'),
       "a message of 268435457 bytes, more than the 268435456 taken"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Read> reads = readAll(c.bytes + frame("{}"), 1 << 20);
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads[0].status, MessageReader::Status::Malformed);
    EXPECT_EQ(reads[0].body, c.problem);
    EXPECT_EQ(reads[1].status, MessageReader::Status::Message);
    EXPECT_EQ(reads[1].body, "{}");
  }
}

TEST(Framing, TheStreamEndingInsideAMessageEndsReading) {
  for (const std::string bytes :
       {"Content-Length: 10\r\n\r\n{\"a\"", "Content-Length: 10\r\n", "Content-Len", ""}) {
    SCOPED_TRACE(bytes);
    const std::vector<Read> reads = readAll(bytes, 3);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].status, MessageReader::Status::End);
  }
}

TEST(Positions, CharactersCountUtf16CodeUnits) {
  // "a", "é" (2 bytes, 1 unit), "€" (3 bytes, 1 unit), "𝄞" (4 bytes, 2
  // units), an invalid byte (1 byte, 1 unit), "b".
  const std::string line =
      "a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E\xFF"
      "b";
  EXPECT_EQ(utf16Length(line), 7u);
  struct Case {
    std::size_t units, bytes;
  };
  // Inside the surrogate pair the character is not cut.
  const Case cases[] = {{0, 0},  {1, 1},  {2, 3},  {3, 6},  {4, 6},
                        {5, 10}, {6, 11}, {7, 12}, {99, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.units);
    EXPECT_EQ(bytesForUtf16(line, c.units), c.bytes);
  }
}

TEST(Positions, OffsetsAndPositionsConvertBothWays) {
  const std::string text =
      "--- !KESP\r\nk\xC3\xA9y: v\n\n\xF0\x9D\x84\x9E"
      "x";
  const LineMap lines(text);
  EXPECT_EQ(lines.lineCount(), 4u);
  EXPECT_EQ(lines.line(0), "--- !KESP\r");
  EXPECT_EQ(lines.line(1), "k\xC3\xA9y: v");
  EXPECT_EQ(lines.line(4), "");
  struct Case {
    std::size_t offset;
    TextPosition position;
  };
  const Case cases[] = {
      {0, {0, 0}},  {9, {0, 9}},  {11, {1, 0}}, {14, {1, 2}}, {18, {1, 6}},
      {19, {2, 0}}, {20, {3, 0}}, {24, {3, 2}}, {25, {3, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(lines.positionOf(c.offset), c.position);
    EXPECT_EQ(lines.offsetOf(c.position), c.offset);
  }
  // Past a line's end is its end; past the last line, the text's end.
  EXPECT_EQ(lines.offsetOf({1, 50}), 18u);
  EXPECT_EQ(lines.offsetOf({9, 0}), text.size());
  EXPECT_EQ(lines.positionOf(1000), (TextPosition{3, 3}));
}

TEST(Uris, FileUrisAndPathsConvertBothWays) {
  struct Case {
    std::string path, uri;
  };
  const Case cases[] = {
      {"/home/a/levels.kes", "file:///home/a/levels.kes"},
      {"/tmp/a b/\xC3\xA9.yaml", "file:///tmp/a%20b/%C3%A9.yaml"},
      {"/x/100%.yaml", "file:///x/100%25.yaml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(uriOfPath(c.path), c.uri);
    EXPECT_EQ(pathOfUri(c.uri), c.path);
  }
  EXPECT_EQ(pathOfUri("file://localhost/etc/x.kes"), "/etc/x.kes");
  EXPECT_EQ(pathOfUri("FILE:///a%3a.kes"), "/a:.kes");
  for (const char* other :
       {"untitled:Untitled-1", "file://server/share/x.kes", "file:", "http://x/y"}) {
    EXPECT_EQ(pathOfUri(other), "") << other;
  }
}

}  // namespace
}  // namespace kesp::lsp
