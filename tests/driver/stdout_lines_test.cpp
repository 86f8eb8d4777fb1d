// SPDX-License-Identifier: MIT
#include "driver/stdout_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

namespace kesp {
namespace {

// What one line must become, said the plain way: cut at a NUL, every CR LF
// as LF, then LF.
std::string modelLine(const std::string& text) {
  std::string cut = text.substr(0, text.find('\0'));
  std::string out;
  for (std::size_t i = 0; i < cut.size(); ++i) {
    if (cut[i] == '\r' && i + 1 < cut.size() && cut[i + 1] == '\n') continue;
    out += cut[i];
  }
  return out + '\n';
}

// A file the test writes through, unbuffered as kesp's standard output is.
std::FILE* openScratch() {
  std::FILE* file = std::tmpfile();
  if (file) std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

std::string contentOf(std::FILE* file) {
  std::string bytes;
  std::rewind(file);
  char piece[4096];
  for (std::size_t n; (n = std::fread(piece, 1, sizeof piece, file)) > 0;) bytes.append(piece, n);
  return bytes;
}

// Lengths about the edges that matter: the 8- and 16-byte copies, half the
// buffer (where the fast path ends) and the whole buffer (where lines go
// straight out), and far past it.
// Past the short ones, one line in `oneIn` has any length up to 80000.
std::size_t randomLength(std::mt19937& rng, unsigned oneIn) {
  if (rng() % oneIn == 0) return rng() % 80000;
  static const std::size_t kEdges[] = {0,  1,     7,     8,     15,    16,    17,    31,    32,
                                       33, 32767, 32768, 32769, 65535, 65536, 65537, 70000, 140000};
  switch (rng() % 8) {
    case 0: return oneIn > 8 ? rng() % 40 : kEdges[rng() % std::size(kEdges)] + rng() % 3;
    case 1: return 0;
    default: return rng() % 48;
  }
}

std::string randomLine(std::mt19937& rng, unsigned longOneIn) {
  std::string line(randomLength(rng, longOneIn), 'x');
  for (char& c : line) c = static_cast<char>('a' + rng() % 26);
  // Most lines are plain; the others hold a few of the bytes that change
  // what is written, anywhere in the line.
  if (!line.empty() && rng() % 3 == 0) {
    static const std::string kSpecials[] = {"\r", "\n", "\r\n", std::string(1, '\0'), "\r\r\n"};
    for (std::size_t k = 1 + rng() % 3; k > 0; --k) {
      const std::string& special = kSpecials[rng() % std::size(kSpecials)];
      line.replace(rng() % line.size(), std::min(special.size(), line.size()), special);
      if (line.empty()) break;
    }
  }
  return line;
}

TEST(StdoutLines, WritesWhatAPlainWriterWrites) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    std::FILE* actual = openScratch();
    std::FILE* expected = openScratch();
    ASSERT_TRUE(actual && expected);
    {
      StdoutLines lines(actual);
      // Some runs are many short lines, crossing the buffer's end often.
      const bool many = seed % 4 == 0;
      const std::size_t count = many ? 30000 : rng() % 400;
      for (std::size_t i = 0; i < count; ++i) {
        const std::string line = randomLine(rng, many ? 500 : 8);
        lines.write(line);
        const std::string want = modelLine(line);
        std::fwrite(want.data(), 1, want.size(), expected);
        // Flushes between lines must not change the bytes either.
        if (rng() % 50 == 0) lines.flush();
      }
      EXPECT_TRUE(lines.finish()) << "seed " << seed;
    }
    const std::string got = contentOf(actual);
    const std::string want = contentOf(expected);
    ASSERT_EQ(got.size(), want.size()) << "seed " << seed;
    ASSERT_TRUE(got == want) << "seed " << seed << ": first difference at byte "
                             << std::mismatch(got.begin(), got.end(), want.begin()).first -
                                    got.begin();
    std::fclose(actual);
    std::fclose(expected);
  }
}

// The text is a view: bytes past its end are never read as part of it.
TEST(StdoutLines, StopsAtTheEndOfTheView) {
  std::FILE* file = openScratch();
  ASSERT_TRUE(file);
  const std::string backing = "abcdefghijklmnopqrstuvwxyz0123456789\r\nrest";
  StdoutLines lines(file);
  for (std::size_t n = 0; n <= backing.size(); ++n)
    lines.write(std::string_view(backing).substr(0, n));
  ASSERT_TRUE(lines.finish());
  std::string want;
  for (std::size_t n = 0; n <= backing.size(); ++n) want += modelLine(backing.substr(0, n));
  EXPECT_EQ(contentOf(file), want);
  std::fclose(file);
}

// Output that cannot be written is reported by finish(), whether it went
// out from the buffer or, being long, straight out.
TEST(StdoutLines, FinishReportsAFailedWrite) {
  for (std::size_t length : {std::size_t{10}, std::size_t{200000}}) {
    std::FILE* full = std::fopen("/dev/full", "w");
    if (!full) GTEST_SKIP() << "no /dev/full";
    std::setvbuf(full, nullptr, _IONBF, 0);
    StdoutLines lines(full);
    lines.write(std::string(length, 'y'));
    EXPECT_FALSE(lines.finish()) << "line of " << length;
    std::fclose(full);
  }
}

TEST(StdoutLines, FinishSucceedsWithNothingWritten) {
  std::FILE* file = openScratch();
  ASSERT_TRUE(file);
  StdoutLines lines(file);
  EXPECT_TRUE(lines.finish());
  EXPECT_EQ(contentOf(file), "");
  std::fclose(file);
}

}  // namespace
}  // namespace kesp
