// SPDX-License-Identifier: MIT
// kesp's driver: reads the command line, resolves and reads the input files,
// loads the documents, starts the chosen mode and reports every failure as
// one "error: " line on standard error with exit code 1.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "driver/input.h"
#include "driver/stdout_lines.h"
#include "runner/runner.h"
#include "runner/stack_segments.h"
#include "transform/transformer.h"
#include "yaml/error.h"
#include "yaml/load.h"

namespace kesp {
namespace {

constexpr std::string_view kUsage = "kesp SOURCE.yaml [TRANSFORM.kes]\nkesp -volp SOURCE.yaml\n";
constexpr std::string_view kVersion = "kesp " KESP_VERSION "\n";

// The text up to its first NUL byte, as "%.*s" would write it.
std::string_view untilNul(std::string_view text) {
  if (text.empty()) return text;  // an empty view may have no storage at all
  const void* nul = std::memchr(text.data(), '\0', text.size());
  return nul ? text.substr(0, static_cast<const char*>(nul) - text.data()) : text;
}

void writeBytes(std::FILE* stream, std::string_view bytes) {
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), stream);
}

// Every generated line goes through here; flushed before standard error
// is written and at the end of the run.
StdoutLines stdoutLines;

void stdoutSink(std::string_view text) { stdoutLines.write(text); }

// Standard output is buffered by stdoutLines; flushing it first keeps
// messages in order with the generated lines when both streams go to one
// terminal or file.
void writeStderr(std::string_view text) {
  stdoutLines.flush();
  std::fflush(stdout);
  writeBytes(stderr, text);
}

void stderrSink(std::string_view text) {
  std::string line(untilNul(text));
  line += '\n';
  writeStderr(line);
}

void printUsage() { writeStderr(kUsage); }

// kesp never says where in a text anything stands (kesp-check does), so
// records may share one copy of their keys.
constexpr Yaml_LoadOptions kLoadOptions{.shareKeys = true};

void runProgramMode(std::string_view text) {
  const Yaml_Element* root = loadYaml("VOLP", text, Arena::forRun(), kLoadOptions);
  YamlLangRunner runner(nullptr, root);
  runner.setOutput(stdoutSink);
  runner.callMethod("@main");
}

// Load failures name the file they happened in.
const Yaml_Element* loadNamed(std::string_view tag, std::string_view text,
                              const std::string& name) {
  try {
    return loadYaml(tag, text, Arena::forRun(), kLoadOptions);
  } catch (const Error& e) {
    throw Error(e.getMessage() + " on " + name);
  }
}

void runTransformMode(std::string_view sourceText, const std::string& sourceName,
                      std::string_view transformText, const std::string& transformName) {
  const Yaml_Element* sourceRoot = loadNamed("", sourceText, sourceName);
  const Yaml_Element* transformRoot = loadNamed("KESP", transformText, transformName);
  runTransform(transformRoot, sourceRoot, stdoutSink, stderrSink);
}

int run(int argc, char** argv) {
  if (argc < 2) {
    printUsage();
    return 1;
  }
  if (argc == 2) {
    const std::string_view option = argv[1];
    const bool help = option == "--help" || option == "-h";
    if ((help || option == "--version") && runWouldFindNoFile(argv[1])) {
      // On standard output, as asked for; a failure to write it is caught
      // at the end of main.
      writeBytes(stdout, help ? kUsage : kVersion);
      return 0;
    }
  }
  if (std::string_view(argv[1]) == "-volp") {
    if (argc < 3) {
      printUsage();
      return 1;
    }
    std::string_view text = readWholeFile(argv[2]);
    runProgramMode(text);
    return 0;
  }

  std::string sourceName = argv[1];
  std::string transformName = argc >= 3 ? std::string(argv[2]) : withExtension(sourceName, "kes");
  std::string_view sourceText = readSourceFile(sourceName);
  std::string_view transformText = readWholeFile(transformName);
  runTransformMode(sourceText, sourceName, transformText, transformName);
  return 0;
}

void reportError(std::string_view message) {
  std::string line = "error: ";
  line += untilNul(message);
  line += '\n';
  writeStderr(line);
}

}  // namespace
}  // namespace kesp

int main(int argc, char** argv) {
  // Every byte of standard output comes through stdoutLines in large
  // pieces: a buffer of stdio's would only copy them once more.
  std::setvbuf(stdout, nullptr, _IONBF, 0);

  int code = 1;
  try {
    kesp::runOnNextSegment([&] { code = kesp::run(argc, argv); });
  } catch (const kesp::Exception& e) {
    kesp::reportError(e.getMessage());
    code = 1;
  } catch (const std::bad_alloc&) {
    kesp::reportError("not enough memory");
    code = 1;
  } catch (const std::exception& e) {
    kesp::reportError(e.what());
    code = 1;
  }
  // Output that could not be written is a failure, not a success.
  if (!kesp::stdoutLines.finish()) {
    if (code == 0) kesp::reportError("cannot write standard output");
    code = 1;
  }
  return code;
}
