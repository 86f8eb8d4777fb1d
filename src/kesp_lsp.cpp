// SPDX-License-Identifier: MIT
// kesp-lsp: the language server on standard input and output. The reader
// here takes messages as they come; the server checks on a thread of its
// own, so no check ever holds up a request.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "lsp/protocol.h"
#include "lsp/server.h"

namespace {

constexpr std::string_view kUsage =
    "kesp-lsp [--stdio]\n"
    "kesp-lsp --version | --help\n"
    "The language server of kesp's transforms, sources and programs: the Language\n"
    "Server Protocol on standard input and output, started by an editor.\n";

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(std::size_t(n));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kesp::lsp;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--version") {
      std::printf("kesp-lsp %s\n", KESP_VERSION);
      return 0;
    }
    if (arg == "--help") {
      std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
      return 0;
    }
    // Clients name the transport; standard input and output is the one.
    if (arg != "--stdio") {
      std::fprintf(stderr, "error: unknown argument '%s'\n", argv[i]);
      std::fwrite(kUsage.data(), 1, kUsage.size(), stderr);
      return 2;
    }
  }
  // A client that vanishes closes the pipe: writing then fails, and
  // reading ends, instead of the signal ending the server.
  ::signal(SIGPIPE, SIG_IGN);

  Server::Options options;
  options.version = KESP_VERSION;
  Server server([](const std::string& body) { writeAll(1, frame(body)); }, options);
  MessageReader reader([](char* buffer, std::size_t n) -> std::size_t {
    for (;;) {
      const ssize_t got = ::read(0, buffer, n);
      if (got >= 0) return std::size_t(got);
      if (errno != EINTR) return 0;
    }
  });
  std::string body, problem;
  while (!server.exited()) {
    const MessageReader::Status status = reader.next(body, problem);
    if (status == MessageReader::Status::End) break;
    if (status == MessageReader::Status::Malformed) {
      server.malformed(problem);
    } else {
      server.handle(body);
    }
  }
  // exit after shutdown, or the end of input after it: 0; otherwise 1.
  return server.exitCode();
}
