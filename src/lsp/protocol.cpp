// SPDX-License-Identifier: MIT
// Framing, positions and file URIs of the language server's protocol.
#include "lsp/protocol.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

namespace kesp::lsp {

// Converts between the server's in-memory values and what travels on the wire: message bodies to
// framed bytes and back, byte offsets to positions and back, paths to file URIs and back.
// MessageReader keeps its unread bytes in buffer_ between begin_ and end_: readLine and next
// consume from begin_, while fill adds at end_, so bytes left over from one message serve the
// next. LineMap finds the line starts once, then leaves the column to utf16Length and
// bytesForUtf16. These two must step through UTF-8 in the same way, or an offset turned into a
// position would not come back as the same offset.
std::string frame(std::string_view body) {
  std::string out = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  out += body;
  return out;
}

// Moves the unread bytes to the front before reading, so the free space is in one piece behind
// them. Pointers taken into buffer_ before the call are stale afterwards, which is why readLine
// takes `from` anew on each pass.
bool MessageReader::fill() {
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
  const std::size_t n = read_(buffer_.data() + end_, buffer_.size() - end_);
  end_ += n;
  return n > 0;
}

// A header line, without its CR LF (a bare LF is taken too). A line that
// grows past any header's length is cut there: the rest reads as more lines.
bool MessageReader::readLine(std::string& line) {
  // Bounds the memory that a stream without line feeds can take. The limit is tested only once the
  // unread bytes ran out without a '\n', so a returned line may be longer than this.
  constexpr std::size_t kLongestHeader = 4096;
  line.clear();
  for (;;) {
    const char* from = buffer_.data() + begin_;
    const char* newline = static_cast<const char*>(std::memchr(from, '\n', end_ - begin_));
    if (newline) {
      line.append(from, newline);
      begin_ = std::size_t(newline - buffer_.data()) + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    // The partial line is saved before the refill, so a header split over two reads is joined:
    // "Content-Le" and then "ngth: 5". The CR is looked for only in the joined line, so it may
    // arrive apart from its LF.
    line.append(from, end_ - begin_);
    begin_ = end_;
    if (line.size() > kLongestHeader) return true;
    if (!fill()) return false;
  }
}

MessageReader::Status MessageReader::next(std::string& body, std::string& problem) {
  std::string line;
  // Blank lines between messages are skipped.
  do {
    if (!readLine(line)) return Status::End;
  } while (line.empty());
  // The status tells the outcome, not `problem`: a line without a colon followed by a good
  // Content-Length leaves text in `problem` and still gives a Message. Of several Content-Length
  // lines the last one decides.
  bool haveLength = false;
  std::size_t length = 0;
  problem.clear();
  for (; !line.empty();) {
    const std::size_t colon = line.find(':');
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (colon != std::string::npos && name == "content-length") {
      std::string_view value = std::string_view(line).substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
      // The whole value must be digits: "12x" stops before the end, "-5" does not parse as
      // unsigned, and a number too large for size_t sets ec.
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
      haveLength = ec == std::errc() && end == value.data() + value.size() && !value.empty();
      if (!haveLength) problem = "Content-Length is not a number";
    } else if (colon == std::string::npos) {
      problem = "a header line without ':'";
    }
    if (!readLine(line)) return Status::End;
  }
  // Without a length the end of the body is unknown, so nothing is skipped here and the next call
  // reads on right after the blank line.
  if (!haveLength) {
    if (problem.empty()) problem = "a header without Content-Length";
    return Status::Malformed;
  }
  if (length > kMaxMessageBytes) {
    // Skipped as it comes, never held.
    std::size_t left = length;
    while (left > 0) {
      if (begin_ == end_ && !fill()) return Status::End;
      // Takes no more than this message's share; bytes of the following message stay unread in the
      // buffer.
      const std::size_t take = std::min(left, end_ - begin_);
      begin_ += take;
      left -= take;
    }
    problem = "a message of " + std::to_string(length) + " bytes, more than the " +
              std::to_string(kMaxMessageBytes) + " taken";
    return Status::Malformed;
  }
  body.clear();
  body.reserve(length);
  // Part of the body often came in with the header, so the buffer is used up before fill is
  // called. A length of 0 skips the loop and gives an empty Message.
  while (body.size() < length) {
    if (begin_ == end_ && !fill()) return Status::End;
    const std::size_t take = std::min(length - body.size(), end_ - begin_);
    body.append(buffer_.data() + begin_, take);
    begin_ += take;
  }
  return Status::Message;
}

namespace {

// The length of the UTF-8 sequence led by byte c as the protocol's clients
// count it: 1 for ASCII and for a byte that leads nothing.
std::size_t sequenceLength(unsigned char c) {
  if (c >= 0xF0 && c <= 0xF4) return 4;
  // 0xF5 and above get here too and count as 1; 0xC0, 0xC1 and stray continuation bytes fall
  // through to the last return.
  if (c >= 0xE0) return c <= 0xEF ? 3 : 1;
  if (c >= 0xC2) return 2;
  return 1;
}

bool continues(std::string_view text, std::size_t at, std::size_t length) {
  // A sequence cut off by the end of the text does not count as one; the callers then step over
  // its bytes one at a time.
  if (at + length > text.size()) return false;
  for (std::size_t k = 1; k < length; ++k) {
    if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return false;
  }
  return true;
}

}  // namespace

// Four-byte sequences take a surrogate pair, two units; anything else takes one. "aé😀" is 1 + 2 +
// 4 bytes and 1 + 1 + 2 = 4 units.
std::size_t utf16Length(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = sequenceLength(static_cast<unsigned char>(text[i]));
    if (length > 1 && !continues(text, i, length)) length = 1;
    units += length == 4 ? 2 : 1;
    i += length;
  }
  return units;
}

std::size_t bytesForUtf16(std::string_view line, std::size_t units) {
  std::size_t i = 0, taken = 0;
  while (i < line.size()) {
    std::size_t length = sequenceLength(static_cast<unsigned char>(line[i]));
    if (length > 1 && !continues(line, i, length)) length = 1;
    const std::size_t width = length == 4 ? 2 : 1;
    // Stops before a character that would not fit whole: in "aé😀" 3 units give byte 3, in front of
    // the emoji, because taking it would make 4.
    if (taken + width > units) break;
    taken += width;
    i += length;
  }
  return i;
}

// Keeps a view, so the text must outlive the map. "ab\ncd" gives the starts 0 and 3; a text ending
// in '\n' has an empty last line, and an empty text has one line.
LineMap::LineMap(std::string_view text) : text_(text) {
  starts_.push_back(0);
  for (const char *p = text.data(), *end = text.data() + text.size();;) {
    p = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
    if (!p) break;
    ++p;
    starts_.push_back(std::size_t(p - text.data()));
  }
}

std::string_view LineMap::line(std::size_t line) const {
  if (line >= starts_.size()) return {};
  const std::size_t from = starts_[line];
  const std::size_t to = line + 1 < starts_.size() ? starts_[line + 1] - 1 : text_.size();
  return text_.substr(from, to - from);
}

std::size_t LineMap::offsetOf(TextPosition position) const {
  if (position.line >= starts_.size()) return text_.size();
  return starts_[position.line] + bytesForUtf16(line(position.line), position.character);
}

TextPosition LineMap::positionOf(std::size_t offset) const {
  offset = std::min(offset, text_.size());
  const auto after = std::upper_bound(starts_.begin(), starts_.end(), offset);
  const std::size_t line = std::size_t(after - starts_.begin()) - 1;
  const std::string_view prefix = text_.substr(starts_[line], offset - starts_[line]);
  return {line, utf16Length(prefix)};
}

namespace {
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string pathOfUri(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (uri.size() < kScheme.size()) return {};
  std::string scheme(uri.substr(0, kScheme.size()));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  if (scheme != kScheme) return {};
  uri.remove_prefix(kScheme.size());
  // "file://host/path": only the local host is a path of this machine.
  const std::size_t slash = uri.find('/');
  if (slash == std::string_view::npos) return {};
  const std::string_view host = uri.substr(0, slash);
  if (!host.empty() && host != "localhost") return {};
  uri.remove_prefix(slash);
  std::string path;
  for (std::size_t i = 0; i < uri.size(); ++i) {
    // A '%' without two hex digits behind it is kept as a plain character. "%41" becomes 4 * 16 +
    // 1 = 65, 'A'. A decoded byte is not looked at again, so "%3F" puts a '?' into the path where
    // a bare one ends it.
    if (uri[i] == '%' && i + 2 < uri.size() && hexValue(uri[i + 1]) >= 0 &&
        hexValue(uri[i + 2]) >= 0) {
      path += char(hexValue(uri[i + 1]) * 16 + hexValue(uri[i + 2]));
      i += 2;
    } else if (uri[i] == '?' || uri[i] == '#') {
      break;
    } else {
      path += uri[i];
    }
  }
  return path;
}

std::string uriOfPath(std::string_view path) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const char c : path) {
    const auto u = static_cast<unsigned char>(c);
    // strchr also finds the terminating zero, so '\0' has to be ruled out first. '%', '?' and '#'
    // are not in the list and get escaped, which lets pathOfUri read them back; a space becomes
    // "%20".
    if (std::isalnum(u) || (c != '\0' && std::strchr("/-._~!$&'()*+,;=:@", c))) {
      uri += c;
    } else {
      uri += '%';
      uri += kHex[u >> 4];
      uri += kHex[u & 15];
    }
  }
  return uri;
}

}  // namespace kesp::lsp
