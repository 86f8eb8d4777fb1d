// SPDX-License-Identifier: MIT
#include "driver/input.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace kesp {
namespace {

// A mapped input that another process truncates while it is read ends the
// run with the file's message, never with a crash.
TEST(ReadWholeFile, AMappedFileThatShrinksEndsTheRunWithItsMessage) {
  char path[] = "/tmp/kesp-input-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  const std::string block(4 << 20, 'a');  // past the size from which files are mapped
  ASSERT_EQ(::write(fd, block.data(), block.size()), ssize_t(block.size()));
  ::close(fd);

  int errors[2];
  ASSERT_EQ(::pipe(errors), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(errors[1], 2);
    const std::string_view text = readWholeFile(path);
    if (::truncate(path, 0) != 0) ::_exit(3);
    volatile char last = text[text.size() - 1];  // a lost page
    (void)last;
    ::_exit(0);
  }
  ::close(errors[1]);
  std::string message;
  char buffer[256];
  for (ssize_t n; (n = ::read(errors[0], buffer, sizeof buffer)) > 0;) message.append(buffer, n);
  ::close(errors[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::unlink(path);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(message, "error: " + std::string(path) + ": 5\n");
}

}  // namespace
}  // namespace kesp
