// SPDX-License-Identifier: MIT
// kesp's driver: reads the command line, resolves and reads the input files,
// loads the documents, starts the chosen mode and reports every failure as
// one "error: " line on standard error with exit code 1.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "driver/input.h"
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

// Generated lines are gathered here and handed to standard output in large
// pieces: a line costs one copy instead of two calls into stdio. Flushed
// before standard error is written and at the end of the run.
class StdoutLines {
 public:
  // The text up to a NUL, every CR LF as LF (a lone CR or LF stays), then LF.
  void write(std::string_view text) {
    // Most lines hold neither byte: copied and searched for both in one pass.
    if (text.size() < sizeof data_ / 2) {
      if (text.size() >= sizeof data_ - size_) flush();
      char* line = data_ + size_;
      if (copyPlain(line, text.data(), text.size())) {
        line[text.size()] = '\n';
        size_ += text.size() + 1;
        return;
      }
    }
    text = untilNul(text);
    if (text.size() >= sizeof data_) return writeLong(text);
    if (text.size() >= sizeof data_ - size_) flush();
    char* line = data_ + size_;
    if (!text.empty()) std::memcpy(line, text.data(), text.size());
    std::size_t n = text.size();
    if (n && std::memchr(line, '\r', n)) n = dropCrBeforeLf(line, n);
    line[n] = '\n';
    size_ += n + 1;
  }
  void flush() {
    writeBytes(stdout, {data_, size_});
    size_ = 0;
  }

 private:
  // Copies n bytes to `to`, sixteen at a time where there are as many;
  // false, with `to` partly written, when they hold a NUL or a CR.
  static bool copyPlain(char* to, const char* from, std::size_t n) {
    if (n < 16) return n < 8 ? copyBytes(to, from, n) : copyWords(to, from, n);
    Chunk found{};
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) found |= copyChunk(to + i, from + i);
    // The last chunk overlaps the one before: its bytes were looked at, and
    // are written alike.
    if (i < n) found |= copyChunk(to + n - 16, from + n - 16);
    std::uint64_t half[2];
    std::memcpy(half, &found, sizeof half);
    return (half[0] | half[1]) == 0;
  }
  // Sixteen bytes as one value, for the compiler's vector instructions
  // where the machine has them.
  using Chunk = unsigned char __attribute__((vector_size(16)));
  // The chunk at `from`, copied; nonzero bytes where it holds a NUL or a CR.
  static Chunk copyChunk(char* to, const char* from) {
    Chunk chunk;
    std::memcpy(&chunk, from, sizeof chunk);
    std::memcpy(to, &chunk, sizeof chunk);
    return (chunk == 0) | (chunk == '\r');
  }
  // 8 to 15 bytes, as two words that may overlap.
  static bool copyWords(char* to, const char* from, std::size_t n) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    std::uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + n - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + n - 8, &tail, 8);
    // A byte's high bit is set where the word has a zero byte (or, only
    // after one, at random).
    auto zeros = [](std::uint64_t word) { return (word - kOnes) & ~word; };
    const std::uint64_t crs = kOnes * '\r';
    return ((zeros(head) | zeros(tail) | zeros(head ^ crs) | zeros(tail ^ crs)) & (kOnes * 0x80)) ==
           0;
  }
  static bool copyBytes(char* to, const char* from, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      if (from[i] == '\0' || from[i] == '\r') return false;
      to[i] = from[i];
    }
    return true;
  }
  static std::size_t dropCrBeforeLf(char* text, std::size_t n) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') continue;
      text[kept++] = text[i];
    }
    return kept;
  }
  // Bytes into the buffer, or straight out when they would fill it.
  void put(std::string_view bytes) {
    if (bytes.size() >= sizeof data_ - size_) flush();
    if (bytes.size() >= sizeof data_) return writeBytes(stdout, bytes);
    if (!bytes.empty()) std::memcpy(data_ + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
  }
  void writeLong(std::string_view text) {
    std::size_t start = 0;
    for (std::size_t cr = text.find('\r'); cr != std::string_view::npos;
         cr = text.find('\r', cr + 1)) {
      if (cr + 1 < text.size() && text[cr + 1] == '\n') {
        put(text.substr(start, cr - start));
        start = cr + 1;
      }
    }
    put(text.substr(start));
    put("\n");
  }

  char data_[1 << 16];
  std::size_t size_ = 0;
};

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
  kesp::stdoutLines.flush();
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    if (code == 0) kesp::reportError("cannot write standard output");
    code = 1;
  }
  return code;
}
