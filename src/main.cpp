// kesp's driver: reads the command line, resolves and reads the input files,
// loads the documents, starts the chosen mode and reports every failure as
// one "error: " line on standard error with exit code 1.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <new>
#include <string>
#include <string_view>

#include "runner/large_stack.h"
#include "runner/runner.h"
#include "transform/transformer.h"
#include "yaml/arena.h"
#include "yaml/error.h"
#include "yaml/load.h"

namespace kesp {
namespace {

constexpr std::string_view kUsage = "kesp SOURCE.yaml [TRANSFORM.kes]\nkesp -volp SOURCE.yaml\n";

// The text up to its first NUL byte, as "%.*s" would write it.
std::string_view untilNul(std::string_view text) {
  if (text.empty()) return text;  // an empty view may have no storage at all
  const void* nul = std::memchr(text.data(), '\0', text.size());
  return nul ? text.substr(0, static_cast<const char*>(nul) - text.data()) : text;
}

void writeBytes(std::FILE* stream, std::string_view bytes) {
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), stream);
}

// Every CR LF becomes LF; a lone CR or LF stays.
void stdoutSink(std::string_view text) {
  text = untilNul(text);
  std::size_t start = 0;
  for (std::size_t cr = text.find('\r'); cr != std::string_view::npos; cr = text.find('\r', cr + 1)) {
    if (cr + 1 < text.size() && text[cr + 1] == '\n') {
      writeBytes(stdout, text.substr(start, cr - start));
      start = cr + 1;
    }
  }
  writeBytes(stdout, text.substr(start));
  std::fputc('\n', stdout);
}

// Standard output is buffered; flushing it first keeps messages in order
// with the generated lines when both streams go to one terminal or file.
void writeStderr(std::string_view text) {
  std::fflush(stdout);
  writeBytes(stderr, text);
}

void stderrSink(std::string_view text) {
  std::string line(untilNul(text));
  line += '\n';
  writeStderr(line);
}

void printUsage() { writeStderr(kUsage); }

std::string extensionOf(std::string_view name) {
  for (std::size_t i = name.size(); i-- > 0;) {
    char c = name[i];
    if (c == '.') return std::string(name.substr(i + 1));
    if (c == ':' || c == '\\') break;
  }
  return {};
}

std::string withDefaultExtension(std::string_view name, std::string_view ext) {
  std::string result(name);
  if (!extensionOf(name).empty()) return result;
  if (name.empty() || name.back() != '.') result += '.';
  result += ext;
  return result;
}

std::string withExtension(std::string_view name, std::string_view ext) {
  std::string current = extensionOf(name);
  if (current.empty()) return withDefaultExtension(name, ext);
  std::string result(name.substr(0, name.size() - current.size()));
  result += ext;
  return result;
}

std::string systemErrorText(int code) {
  switch (code) {
    case ENOENT: return "file not found";
    case ENOTDIR:
    case ENAMETOOLONG: return "path not found";
    case EMFILE:
    case ENFILE: return "too many open files";
    case EACCES:
    case EPERM: return "access denied";
    case ENOMEM: return "not enough memory";
    case EBADF: return "invalid handle";
    case EINVAL: return "invalid parameter";
    default: return std::to_string(code);
  }
}

[[noreturn]] void throwFileError(const std::string& name, int code) {
  throw FileException(name + ": " + systemErrorText(code));
}

// Reads up to `room` bytes into buffer, stopping early only at end of file.
std::size_t readUpTo(int fd, const std::string& name, char* buffer, std::size_t room) {
  std::size_t length = 0;
  while (length < room) {
    ssize_t n = ::read(fd, buffer + length, room - length);
    if (n < 0) {
      if (errno == EINTR) continue;
      throwFileError(name, errno);
    }
    if (n == 0) break;
    length += std::size_t(n);
  }
  return length;
}

// The reader refuses a text longer than its signed 32-bit counts by the
// length alone, so one byte past that is all a file needs of reading: no
// input, however long or endless (a pipe from /dev/zero), takes more memory.
constexpr std::size_t kReadLimit = std::size_t(std::numeric_limits<std::int32_t>::max()) + 1;

// Reads until end of file whatever size the file reports, so pipes and
// /dev/stdin work. The file is opened without blocking so that a FIFO with no
// writer cannot hang the open; reading then blocks as usual. The text lives
// in the run's arena, beside the trees that refer into it; a regular file is
// read straight into room of its size, with no zero-filled buffer between.
std::string_view readWholeFile(const std::string& name) {
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throwFileError(name, errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) throwFileError(name, errno);
  struct stat info;
  if (::fstat(fd, &info) < 0) throwFileError(name, errno);

  Arena& arena = Arena::forRun();
  std::string text;
  std::size_t expected = S_ISREG(info.st_mode) && info.st_size > 0 ? std::size_t(info.st_size) : 0;
  if (expected >= kReadLimit) {
    // Too long for the reader, which refuses it by its length alone: the
    // bytes are mapped, never read, so refusing costs neither time nor
    // memory. The mapping, like the arena, lasts for the run.
    void* mapped = ::mmap(nullptr, kReadLimit, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped != MAP_FAILED) return {static_cast<const char*>(mapped), kReadLimit};
  }
  if (expected > 0) {
    // One byte more than the size shows a file that grew since fstat.
    const std::size_t room = std::min(expected + 1, kReadLimit);
    char* buffer = arena.allocateText(room);
    std::size_t length = readUpTo(fd, name, buffer, room);
    if (length <= expected || length == kReadLimit) return {buffer, length};
    text.assign(buffer, length);
  }
  std::size_t length = text.size();
  text.resize(std::min(length > 0 ? length * 2 : 64 * 1024, kReadLimit));
  for (;;) {
    length += readUpTo(fd, name, text.data() + length, text.size() - length);
    if (length < text.size() || length == kReadLimit) break;
    text.resize(std::min(text.size() * 2, kReadLimit));
  }
  text.resize(length);
  if (length == kReadLimit) {
    // Refused by its length; a copy would only double the memory it takes.
    static std::deque<std::string> kept;  // one per such input; none moves
    kept.push_back(std::move(text));
    return kept.back();
  }
  return arena.copyText(text);
}

void runProgramMode(std::string_view text) {
  const Yaml_Element* root = loadYaml("VOLP", text);
  YamlLangRunner runner(nullptr, root);
  runner.setOutput(stdoutSink);
  runner.callMethod("@main");
}

// Load failures name the file they happened in.
const Yaml_Element* loadNamed(std::string_view tag, std::string_view text, const std::string& name) {
  try {
    return loadYaml(tag, text);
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
  std::string_view sourceText;
  try {
    sourceText = readWholeFile(sourceName);
  } catch (const FileException&) {
    sourceName = withDefaultExtension(sourceName, "yaml");
    try {
      sourceText = readWholeFile(sourceName);
    } catch (const FileException&) {
      sourceName = withExtension(sourceName, "yml");
      sourceText = readWholeFile(sourceName);
    }
  }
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
  static char outputBuffer[1 << 16];
  std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);

  int code = 1;
  try {
    kesp::runWithLargeStack([&] { code = kesp::run(argc, argv); });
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
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    if (code == 0) kesp::reportError("cannot write standard output");
    code = 1;
  }
  return code;
}
