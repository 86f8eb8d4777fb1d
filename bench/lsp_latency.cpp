// SPDX-License-Identifier: MIT
// How soon kesp-lsp shows the findings of an edit: the time from the last
// didChange of a burst of typing to the publishDiagnostics of that version,
// for a 1 MB source and for a small one, each edited as an open buffer
// beside its transform on disk. Runs the server as an editor does, over
// pipes, and prints the median, the fastest and the slowest of the rounds.
//   kesp_bench_lsp KESP_LSP [ROUNDS]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "lsp/protocol.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// A list of records of about `bytes` bytes, and a transform that writes a
// line of each.
std::string records(std::size_t bytes) {
  std::string text;
  for (std::size_t i = 0; text.size() < bytes; ++i) {
    const std::string n = std::to_string(i);
    text += "- id: " + n + "\n  name: Person " + n + "\n  score: " + std::to_string(i * 7 % 1000) +
            "\n";
  }
  return text;
}
constexpr const char* kTransform =
    "--- !KESP\nkes-list:\n  kes-item:\n    kes-hash:\n      kes-head:\n        @kes-float:\n"
    "      kes-item:\n        - @kes-value:\n        - ';'\n";

class Session {
 public:
  explicit Session(const char* server) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) std::exit(2);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      ::execl(server, server, static_cast<char*>(nullptr));
      std::perror(server);
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
    reader_ = std::thread([this] { read(); });
  }
  ~Session() {
    ::close(to_);
    reader_.join();
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

  void send(const json& message) {
    const std::string bytes = kesp::lsp::frame(message.dump());
    for (std::size_t at = 0; at < bytes.size();) {
      const ssize_t n = ::write(to_, bytes.data() + at, bytes.size() - at);
      if (n <= 0) std::exit(2);
      at += std::size_t(n);
    }
  }
  void notify(const std::string& method, const json& params) {
    send({{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
  }
  // Waits for the diagnostics of a URI at a version; the time they came.
  Clock::time_point waitFor(const std::string& uri, std::int64_t version) {
    std::unique_lock<std::mutex> lock(mutex_);
    const bool got = arrived_.wait_for(lock, std::chrono::seconds(30), [&] {
      const auto it = published_.find(uri);
      return it != published_.end() && it->second.first == version;
    });
    if (!got) {
      std::fprintf(stderr, "no diagnostics for %s version %lld\n", uri.c_str(),
                   static_cast<long long>(version));
      std::exit(1);
    }
    return published_[uri].second;
  }

 private:
  void read() {
    kesp::lsp::MessageReader reader([this](char* buffer, std::size_t n) -> std::size_t {
      const ssize_t got = ::read(from_, buffer, n);
      return got > 0 ? std::size_t(got) : 0;
    });
    std::string body, problem;
    while (reader.next(body, problem) != kesp::lsp::MessageReader::Status::End) {
      const Clock::time_point now = Clock::now();
      const json message = json::parse(body, nullptr, false);
      if (message.is_discarded() ||
          message.value("method", "") != "textDocument/publishDiagnostics") {
        continue;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      const json& params = message["params"];
      published_[params.value("uri", "")] = {params.value("version", std::int64_t(-1)), now};
      arrived_.notify_all();
    }
  }

  pid_t pid_;
  int to_, from_;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::map<std::string, std::pair<std::int64_t, Clock::time_point>> published_;
};

// Rounds of typing into the source: a burst of five edits of one value, a
// few milliseconds apart, then the wait for the findings of the last.
void measure(const char* server, const char* label, std::size_t bytes, int rounds) {
  const fs::path dir = fs::temp_directory_path() / ("kesp-bench-lsp-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string source = records(bytes);
  std::ofstream(dir / "records.yaml") << source;
  std::ofstream(dir / "records.kes") << kTransform;
  const std::string uri = kesp::lsp::uriOfPath((dir / "records.yaml").string());

  Session session(server);
  session.send({{"jsonrpc", "2.0"},
                {"id", 1},
                {"method", "initialize"},
                {"params", {{"capabilities", json::object()}}}});
  session.notify("initialized", json::object());
  session.notify(
      "textDocument/didOpen",
      {{"textDocument", {{"uri", uri}, {"languageId", "yaml"}, {"version", 1}, {"text", source}}}});
  session.waitFor(uri, 1);

  std::vector<double> ms;
  std::int64_t version = 1;
  for (int round = 0; round < rounds; ++round) {
    Clock::time_point last;
    for (int key = 0; key < 5; ++key) {
      // "  score: N" of the first record: one digit typed over.
      const json range = {{"start", {{"line", 2}, {"character", 9}}},
                          {"end", {{"line", 2}, {"character", 10}}}};
      session.notify(
          "textDocument/didChange",
          {{"textDocument", {{"uri", uri}, {"version", ++version}}},
           {"contentChanges", json::array({{{"range", range}, {"text", std::to_string(key)}}})}});
      last = Clock::now();
      std::this_thread::sleep_for(std::chrono::milliseconds(8));
    }
    const Clock::time_point published = session.waitFor(uri, version);
    ms.push_back(std::chrono::duration<double, std::milli>(published - last).count());
  }
  session.send({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "shutdown"}});
  session.notify("exit", nullptr);
  fs::remove_all(dir);

  std::sort(ms.begin(), ms.end());
  std::printf(
      "%-24s %9zu bytes  median %6.1f ms  fastest %6.1f ms  slowest %6.1f ms  (%d rounds)\n", label,
      source.size(), ms[ms.size() / 2], ms.front(), ms.back(), rounds);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s KESP_LSP [ROUNDS]\n", argv[0]);
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
  std::printf(
      "last didChange to its publishDiagnostics, a source typed into beside its transform\n");
  measure(argv[1], "small source", 2 * 1024, rounds);
  measure(argv[1], "1 MB source", 1000 * 1000, rounds);
  return 0;
}
