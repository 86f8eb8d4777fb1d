// SPDX-License-Identifier: MIT
// Runs one end-to-end case: a folder with the arguments ("args", one per
// line), the input files, and the expected standard output, standard error
// and exit code ("expected.out", "expected.err", "expected.exit"; missing
// files mean empty output and exit code 0). An optional "stdin" file is fed
// to standard input. An optional "tool" file names another program built
// beside kesp (such as yaml_roundtrip) to run instead. The program runs with
// the folder as its working directory.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs a program in a forked child whose standard streams are redirected to files, polls until it
// ends, then checks what it left behind. The parent resolves every path and reads the arguments
// before the fork, so the child only has to change folder, redirect and exec. Output goes to
// scratch files rather than pipes, so a child that prints a lot can't block on a full pipe while
// the parent merely polls. Exit code 0 means the case passed, 1 that it failed or timed out, and 2
// that it could not be started.
constexpr int kTimeoutSeconds = 300;

bool readFile(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

std::string readOr(const fs::path& path, std::string fallback) {
  std::string text;
  return readFile(path, text) ? text : fallback;
}

// Empty lines become empty arguments, but a final newline adds none: "a\n\nb\n" gives "a", "" and
// "b".
std::vector<std::string> splitArgs(const std::string& text) {
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    args.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

std::string visible(const std::string& text) {
  std::string out;
  // Unsigned, because with a signed char the bytes of UTF-8 text would be negative, pass the c <
  // 32 test and be escaped.
  for (unsigned char c : text) {
    // The escape is followed by a real line break, so the dump keeps its lines and still shows
    // whether the last one ended in a newline.
    if (c == '\n') out += "\\n\n";
    else if (c == '\t') out += "\\t";
    else if (c == '\r') out += "\\r";
    else if (c < 32 || c == 127) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else out += char(c);
  }
  return out;
}

bool compare(const char* what, const std::string& expected, const std::string& actual) {
  if (expected == actual) return true;
  // If one text is a prefix of the other, the offset is the shorter length: "ab" against "abc"
  // differs at byte 2.
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  std::cerr << what << " differs at byte " << at << "\n--- expected\n"
            << visible(expected) << "\n--- actual\n"
            << visible(actual) << "\n---\n";
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: cli_runner KESP CASE_DIR\n";
    return 2;
  }
  // Made absolute now because the child changes directory before execv; a relative path would then
  // be resolved against the case folder.
  fs::path kesp = fs::absolute(argv[1]);
  fs::path dir = fs::absolute(argv[2]);
  std::string argsText;
  if (!readFile(dir / "args", argsText)) {
    std::cerr << "cannot read " << (dir / "args") << "\n";
    return 2;
  }
  std::vector<std::string> args = splitArgs(argsText);
  std::string tool;
  if (readFile(dir / "tool", tool)) {
    while (!tool.empty() && (tool.back() == '\n' || tool.back() == '\r')) tool.pop_back();
    kesp = kesp.parent_path() / tool;
  }

  // The process id keeps cases that run at the same time out of each other's files.
  fs::path scratch = fs::temp_directory_path() /
                     ("kesp-cli-" + std::to_string(getpid()));
  fs::create_directories(scratch);
  fs::path outPath = scratch / "out", errPath = scratch / "err";
  fs::path stdinPath = fs::exists(dir / "stdin") ? dir / "stdin" : fs::path("/dev/null");

  pid_t child = fork();
  if (child < 0) {
    std::perror("fork");
    return 2;
  }
  if (child == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    int in = open(stdinPath.c_str(), O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argvChild;
    std::string program = kesp.string();
    // execv needs mutable, null-terminated arrays; the pointers stay valid because program and
    // args outlive the call.
    argvChild.push_back(program.data());
    for (std::string& a : args) argvChild.push_back(a.data());
    argvChild.push_back(nullptr);
    execv(program.c_str(), argvChild.data());
    // Reached only if execv fails. _exit skips the exit handlers and stream flushing that belong
    // to the parent's copy of the process.
    _exit(127);
  }

  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeoutSeconds);
  for (;;) {
    // With WNOHANG the call returns 0 while the child still runs, so the loop goes on to the
    // deadline check.
    pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      // Collects the killed child, so it has ended before its scratch folder is removed.
      waitpid(child, &status, 0);
      std::cerr << "kesp did not finish within " << kTimeoutSeconds << " s\n";
      fs::remove_all(scratch);
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  std::string out = readOr(outPath, ""), err = readOr(errPath, "");
  fs::remove_all(scratch);
  if (!WIFEXITED(status)) {
    std::cerr << "kesp ended abnormally (signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0)
              << ")\nstderr:\n" << visible(err) << "\n";
    return 1;
  }
  int expectedExit = std::atoi(readOr(dir / "expected.exit", "0").c_str());
  bool ok = compare("standard output", readOr(dir / "expected.out", ""), out);
  // compare stands left of && so that a standard error difference is printed even when standard
  // output already differed.
  ok = compare("standard error", readOr(dir / "expected.err", ""), err) && ok;
  if (WEXITSTATUS(status) != expectedExit) {
    std::cerr << "exit code " << WEXITSTATUS(status) << ", expected " << expectedExit << "\n";
    ok = false;
  }
  return ok ? 0 : 1;
}
