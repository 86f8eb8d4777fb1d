// SPDX-License-Identifier: MIT
// The reader's token stream: every view lies inside the input, begin and
// end tokens balance, End repeats, the stream ends within a bound, skipping
// lands where the plain stream goes on, and the reader's tag check agrees
// with the scanner.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "yaml/reader.h"
#include "yaml/scanner.h"

namespace kesp::fuzz {
namespace {

struct Seen {
  Yaml_TokenKind kind;
  std::string_view key;
  std::string_view value;
  std::size_t after = 0;  // index of the token that follows this element
};

bool sameToken(const Yaml_Token& token, const Seen& seen) {
  if (token.kind != seen.kind) return false;
  if (token.kind == EndBlock || token.kind == End) return true;
  return token.key == seen.key && token.value == seen.value;
}

// Reads the whole stream with scannerNext, checking it as it goes. Returns
// whether it reached End; tokens holds everything produced before.
bool readStream(std::string_view text, std::vector<Seen>& tokens, std::string_view& tag) {
  Yaml_Scanner s;
  if (!scannerInit(s, text)) {
    scannerRelease(s);
    return false;
  }
  tag = s.tag;
  FUZZ_CHECK(within(s.tag, text.data(), text.size()));
  FUZZ_CHECK(s.token.kind == BeginHash || s.token.kind == BeginList || s.token.kind == Scalar);
  FUZZ_CHECK(s.token.key.empty());

  // Every request consumes input or closes a level opened by earlier input.
  const std::size_t bound = 4 * text.size() + 16;
  std::vector<std::size_t> open;
  bool ok = true;
  for (;;) {
    FUZZ_CHECK(tokens.size() < bound);
    const Yaml_Token& t = s.token;
    FUZZ_CHECK(within(t.key, text.data(), text.size()));
    FUZZ_CHECK(within(t.value, text.data(), text.size()));
    FUZZ_CHECK(within(t.skipped, text.data(), text.size()));
    const std::size_t index = tokens.size();
    tokens.push_back({t.kind, t.key, t.value});
    switch (t.kind) {
      case BeginHash:
      case BeginList:
        FUZZ_CHECK(t.value.empty());
        FUZZ_CHECK(index == 0 || !open.empty());  // nothing follows the root
        open.push_back(index);
        break;
      case EndBlock:
        FUZZ_CHECK(!open.empty());
        tokens[open.back()].after = index + 1;
        open.pop_back();
        break;
      case Scalar:
        FUZZ_CHECK(index == 0 || !open.empty());  // a root scalar stands alone
        tokens[index].after = index + 1;
        break;
      case End:
        FUZZ_CHECK(open.empty());
        break;
      default:
        FUZZ_CHECK(!"a token of kind None or an unknown kind");
    }
    if (t.kind == End) break;
    if (!scannerNext(s)) {
      ok = false;
      break;
    }
  }
  if (ok) {
    for (int i = 0; i < 3; ++i) {
      FUZZ_CHECK(scannerNext(s));
      FUZZ_CHECK(s.token.kind == End);
    }
  }
  scannerRelease(s);
  scannerRelease(s);  // twice is allowed
  return ok;
}

// Walks the stream again, skipping some elements, and compares each token
// with the plain stream.
void replayWithSkips(std::string_view text, const std::vector<Seen>& tokens, std::uint32_t seed) {
  Yaml_Scanner s;
  FUZZ_CHECK(scannerInit(s, text));
  std::size_t index = 0;
  for (std::uint32_t step = 0;; ++step) {
    FUZZ_CHECK(index < tokens.size());
    FUZZ_CHECK(sameToken(s.token, tokens[index]));
    if (s.token.kind == End) break;
    const std::uint32_t mix = (step + 1) * 2654435761u ^ seed;
    if ((mix >> 29) < 3 && s.token.kind != EndBlock) {
      FUZZ_CHECK(scannerSkip(s));
      index = tokens[index].after;
    } else {
      FUZZ_CHECK(scannerNext(s));
      ++index;
    }
  }
  scannerRelease(s);
}

void checkReaderTags(std::string_view text, bool initialises, std::string_view tag) {
  const auto expectFailure = [&](std::string_view expected, std::string_view message) {
    try {
      Yaml_Reader reader(expected, text);
    } catch (const Yaml_Error& e) {
      FUZZ_CHECK(e.getMessage() == message);
      return;
    }
    FUZZ_CHECK(!"the reader accepted a document it must refuse");
  };
  if (!initialises) {
    expectFailure("", yaml_messages::kInitialization);
    return;
  }
  { Yaml_Reader any("", text); }
  if (!tag.empty()) {
    Yaml_Reader same(tag, text);
    FUZZ_CHECK(same.getTag() == tag);
  }
  if (tag != "KESP") expectFailure("KESP", yaml_messages::kType);
}

}  // namespace
}  // namespace kesp::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kesp;
  using namespace kesp::fuzz;
  const std::string_view text = asText(data, size);
  std::vector<Seen> tokens;
  std::string_view tag;
  const bool ok = readStream(text, tokens, tag);

  // Skipping the root from the first token agrees with the plain stream.
  Yaml_Scanner s;
  if (scannerInit(s, text)) {
    FUZZ_CHECK(scannerSkip(s) == ok);
    if (ok) FUZZ_CHECK(s.token.kind == End);
  } else {
    FUZZ_CHECK(tokens.empty());
  }
  scannerRelease(s);

  if (ok) replayWithSkips(text, tokens, static_cast<std::uint32_t>(size));
  onlyKespExceptions([&] { checkReaderTags(text, !tokens.empty(), tag); });
  return 0;
}
