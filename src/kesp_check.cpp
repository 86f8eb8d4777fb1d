// SPDX-License-Identifier: MIT
// kesp-check's driver: the same command line and files as kesp, and a
// report of every problem found, each where it is. Exit code 0 when nothing
// was found, 1 when something was, 2 for a usage or file problem.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "check/checker.h"
#include "check/messages.h"
#include "check/report.h"
#include "driver/input.h"
#include "runner/stack_segments.h"
#include "yaml/error.h"

namespace kesp {
namespace {

// Turns the command line into one check and its outcome into an exit code. main calls run through
// runOnNextSegment and catches what escapes it. run handles the options that need no file, then
// reads all its input before passing it with a Reporter to checkProgram or checkTransform, and
// takes the exit code from the Reporter's counts.
constexpr int kFound = 1;
constexpr int kUsageOrFile = 2;

void writeStderr(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

int run(int argc, char** argv) {
  // Must precede every read: a mapped file that shrinks ends the process inside the signal
  // handler, past the catch below, and the default code 1 would look like kFound.
  setFileLostExitCode(kUsageOrFile);
  if (argc >= 2 && (std::string_view(argv[1]) == "--version")) {
    std::printf("kesp-check %s\n", KESP_VERSION);
    return 0;
  }
  if (argc >= 2 && (std::string_view(argv[1]) == "--help")) {
    std::fwrite(check::messages::kUsage.data(), 1, check::messages::kUsage.size(), stdout);
    return 0;
  }
  if (argc < 2 || (std::string_view(argv[1]) == "-volp" && argc < 3)) {
    writeStderr(check::messages::kUsage);
    return kUsageOrFile;
  }
  check::Reporter reporter(stderr);
  try {
    if (std::string_view(argv[1]) == "-volp") {
      const std::string name = argv[2];
      const std::string_view text = readWholeFile(name);
      check::checkProgram(name, text, reporter);
    } else {
      std::string sourceName = argv[1];
      const std::string transformName = argc >= 3 ? std::string(argv[2]) : withExtension(sourceName, "kes");
      // May change sourceName: for "orders" it can end as "orders.yaml" or "orders.yml", and
      // checkTransform gets that name.
      const std::string_view sourceText = readSourceFile(sourceName);
      const std::string_view transformText = readWholeFile(transformName);
      check::checkTransform(sourceName, sourceText, transformName, transformText, reporter);
    }
  } catch (const FileException& e) {
    writeStderr("error: " + e.getMessage() + "\n");
    return kUsageOrFile;
  }
  // Warnings count like errors: 0 errors and 1 warning give 1.
  return reporter.errors() + reporter.warnings() > 0 ? kFound : 0;
}

}  // namespace
}  // namespace kesp

int main(int argc, char** argv) {
  int code = kesp::kUsageOrFile;
  try {
    kesp::runOnNextSegment([&] { code = kesp::run(argc, argv); });
  } catch (const std::bad_alloc&) {
    // Caught ahead of std::exception, its base class, which would otherwise print what() instead.
    kesp::writeStderr("error: not enough memory\n");
    code = kesp::kFound;
  } catch (const std::exception& e) {
    kesp::writeStderr(std::string("error: ") + e.what() + "\n");
    code = kesp::kFound;
  }
  return code;
}
