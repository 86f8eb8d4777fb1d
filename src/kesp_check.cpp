// SPDX-License-Identifier: MIT
// kesp-check's driver: the same command line and files as kesp, and a
// report of every problem found, each where it is. Exit code 0 when nothing
// was found, 1 when something was, 2 for a usage or file problem.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "check/checker.h"
#include "check/classes.h"
#include "check/code_lint.h"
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

// A problem with the options: its line, and the usage after it.
int usageError(const std::string& line) {
  writeStderr("error: " + line + "\n");
  writeStderr(check::messages::kUsage);
  return kUsageOrFile;
}

// The usage text says the limit's default in words.
static_assert(check::kMaxPerClass == 20, "kUsage and docs/check.md give the limit as 20");

// What --no-warn says to a name that is no class: the nearest class, and
// where the list is (it grows, so it is not repeated here).
std::string unknownClass(const std::string& name) {
  std::vector<std::string_view> names;
  for (const check::classes::Class& c : check::classes::kAll) names.push_back(c.name);
  std::string line = "unknown warning class '" + name + "'; ";
  const std::string_view nearest = check::nearestName(name, names);
  if (!nearest.empty()) line += "did you mean '" + std::string(nearest) + "'? ";
  return line + "kesp-check --help lists the classes";
}

int run(int argc, char** argv) {
  setFileLostExitCode(kUsageOrFile);
  // As in kesp: beside a file of its name, an option alone names a source.
  const bool option = argc > 2 || (argc == 2 && runWouldFindNoFile(argv[1]));
  if (option && (std::string_view(argv[1]) == "--version")) {
    std::printf("kesp-check %s\n", KESP_VERSION);
    return 0;
  }
  if (option && (std::string_view(argv[1]) == "--help")) {
    std::fwrite(check::messages::kUsage.data(), 1, check::messages::kUsage.size(), stdout);
    std::printf("\nwarning classes:\n");
    for (const check::classes::Class& c : check::classes::kAll) {
      std::printf("  %-16.*s %.*s\n", int(c.name.size()), c.name.data(), int(c.summary.size()),
                  c.summary.data());
    }
    return 0;
  }
  // The options, anywhere before "--"; what is left are kesp's own arguments.
  check::ReportOptions options;
  options.version = KESP_VERSION;
  std::vector<std::string> args;
  bool optionsEnd = !option;  // a lone argument that names files is a source
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (optionsEnd || !arg.starts_with("--")) {
      args.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnd = true;
      continue;
    }
    const std::size_t equals = arg.find('=');
    const std::string_view name = arg.substr(0, equals);
    if (name != "--format" && name != "--no-warn" && name != "--max-per-class") {
      return usageError("unknown option '" + std::string(arg) + "'");
    }
    std::string value;
    if (equals != std::string_view::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      return usageError(std::string(name) + " needs a value");
    }
    if (name == "--format") {
      if (value == "gnu") options.format = check::Format::Gnu;
      else if (value == "json") options.format = check::Format::Json;
      else if (value == "sarif") options.format = check::Format::Sarif;
      else return usageError("unknown format '" + value + "': write gnu, json or sarif");
    } else if (name == "--no-warn") {
      if (!check::classes::isKnown(value)) {
        return usageError(unknownClass(value));
      }
      options.disabled.push_back(value);
    } else {
      std::size_t limit = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), limit);
      if (ec != std::errc() || end != value.data() + value.size() || value.empty()) {
        return usageError("--max-per-class takes a number (0: no limit)");
      }
      options.maxPerClass = limit;
    }
  }
  if (args.empty() || (args[0] == "-volp" && args.size() < 2)) {
    writeStderr(check::messages::kUsage);
    return kUsageOrFile;
  }
  check::Reporter reporter(stderr, options);
  try {
    if (args[0] == "-volp") {
      const std::string& name = args[1];
      const std::string_view text = readWholeFile(name);
      check::checkProgram(name, text, reporter);
    } else {
      std::string sourceName = args[0];
      const std::string transformName =
          args.size() >= 2 ? args[1] : withExtension(sourceName, "kes");
      // kesp names only the last file it tried; the others were meant as much.
      const std::string_view sourceText = readSourceFileNamingAll(sourceName);
      const std::string_view transformText = readWholeFile(transformName);
      check::checkTransform(sourceName, sourceText, transformName, transformText, reporter);
    }
  } catch (const FileException& e) {
    writeStderr("error: " + e.getMessage() + "\n");
    return kUsageOrFile;
  }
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
