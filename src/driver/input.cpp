// SPDX-License-Identifier: MIT
// Reading the driver's input files: names, fallbacks and the whole-file read.
#include "driver/input.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "yaml/arena.h"
#include "yaml/error.h"

namespace kesp {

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

namespace {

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

// Regular files from this size up are mapped: below it a copy costs little,
// and files of special file systems that report a size they do not hold
// (sysfs reports 4096) are read as they always were.
constexpr std::size_t kMapFrom = std::size_t(1) << 20;

// A mapped file that shrinks while it is read (another process truncates
// it) makes the next access to its lost pages raise SIGBUS. That is a
// failure of reading the file, so it ends the run as one: the file's
// message with the system error for an I/O error, and exit code 1, not a
// crash. The handler only writes and exits, as a signal handler may.
struct MappedFile {
  const char* begin;
  const char* end;
  char message[512];  // "error: NAME: 5\n", made while mapping
  std::size_t length;
};
constexpr int kMaxMapped = 8;
MappedFile mappedFiles[kMaxMapped];
volatile sig_atomic_t mappedCount = 0;
volatile sig_atomic_t lostExitCode = 1;

extern "C" void onMappedFileLost(int, siginfo_t* info, void*) {
  const char* at = static_cast<const char*>(info->si_addr);
  for (int i = 0; i < mappedCount; ++i) {
    const MappedFile& f = mappedFiles[i];
    if (at >= f.begin && at < f.end) {
      [[maybe_unused]] ssize_t n = ::write(2, f.message, f.length);
      ::_exit(lostExitCode);
    }
  }
  // Not one of ours: the default action, as without the handler.
  ::signal(SIGBUS, SIG_DFL);
  ::raise(SIGBUS);
}

// False when the file cannot be watched (too many mapped, a name too long):
// the caller then reads it instead.
bool watchMapping(const std::string& name, const char* begin, std::size_t size) {
  if (mappedCount >= kMaxMapped) return false;
  const std::string message = "error: " + name + ": " + std::to_string(EIO) + "\n";
  if (message.size() > sizeof(MappedFile::message)) return false;
  MappedFile& f = mappedFiles[mappedCount];
  f.begin = begin;
  f.end = begin + size;
  std::memcpy(f.message, message.data(), message.size());
  f.length = message.size();
  if (mappedCount == 0) {
    struct sigaction action = {};
    action.sa_sigaction = onMappedFileLost;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    if (::sigaction(SIGBUS, &action, nullptr) != 0) return false;
  }
  mappedCount = mappedCount + 1;
  return true;
}

}  // namespace

// Reads until end of file whatever size the file reports, so pipes and
// /dev/stdin work. The file is opened without blocking so that a FIFO with no
// writer cannot hang the open; reading then blocks as usual. The text lives
// for the run, beside the trees that refer into it: a large regular file is
// mapped, any other input is read into the run's arena, a regular file
// straight into room of its size, with no zero-filled buffer between.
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
  if (expected >= kMapFrom && expected < kReadLimit) {
    // Mapped, not copied: the file's pages are the page cache's own,
    // and a copy would need as much fresh memory as the file, the dearest
    // memory of a run on a busy machine. A file that grew since fstat is
    // read as before, to its end.
    void* mapped = ::mmap(nullptr, expected, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (mapped != MAP_FAILED) {
      char past;
      if (::pread(fd, &past, 1, off_t(expected)) == 0 &&
          watchMapping(name, static_cast<const char*>(mapped), expected)) {
        return {static_cast<const char*>(mapped), expected};
      }
      ::munmap(mapped, expected);
    }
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

bool fileIsMissing(const std::string& name) {
  // stat follows links as open does: a dangling link is missing too.
  struct stat info;
  return ::stat(name.c_str(), &info) != 0 && errno == ENOENT;
}

void setFileLostExitCode(int code) { lostExitCode = code; }

std::string_view readSourceFile(std::string& name) {
  try {
    return readWholeFile(name);
  } catch (const FileException&) {
    name = withDefaultExtension(name, "yaml");
    try {
      return readWholeFile(name);
    } catch (const FileException&) {
      name = withExtension(name, "yml");
      return readWholeFile(name);
    }
  }
}

std::vector<std::string> sourceFileNames(std::string_view name) {
  std::vector<std::string> names{std::string(name)};
  for (std::string next : {withDefaultExtension(name, "yaml"),
                           withExtension(withDefaultExtension(name, "yaml"), "yml")}) {
    if (std::find(names.begin(), names.end(), next) == names.end()) names.push_back(next);
  }
  return names;
}

std::string_view readSourceFileNamingAll(std::string& name) {
  std::vector<std::pair<std::string, std::string>> failed;  // each name and its reason
  for (const std::string& tried : sourceFileNames(name)) {
    try {
      std::string_view text = readWholeFile(tried);
      name = tried;
      return text;
    } catch (const FileException& e) {
      // The message is "NAME: REASON".
      failed.emplace_back(tried,
                          e.getMessage().substr(std::min(tried.size() + 2, e.getMessage().size())));
    }
  }
  name = failed.back().first;
  std::string message;
  const bool oneReason = std::all_of(failed.begin(), failed.end(),
                                     [&](const auto& f) { return f.second == failed[0].second; });
  for (const auto& [tried, reason] : failed) {
    if (!message.empty()) message += oneReason ? ", " : "; ";
    message += tried;
    if (!oneReason) message += ": " + reason;
  }
  if (oneReason) message += ": " + failed[0].second;
  throw FileException(message);
}

// "--help", "-h" and "--version" are names of files too, and kesp has
// always run them as sources.
bool runWouldFindNoFile(const std::string& argument) {
  for (const std::string& name : sourceFileNames(argument)) {
    if (!fileIsMissing(name)) return false;
  }
  return fileIsMissing(withExtension(argument, "kes"));
}

}  // namespace kesp
