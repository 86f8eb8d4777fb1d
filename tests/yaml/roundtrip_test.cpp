// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../examples/yaml_roundtrip.h"
#include "test_util.h"

namespace kesp {
namespace {

// Skipped text as its lines, line breaks dropped: the writer ends every
// line with CR LF and ends a last line that had no break.
std::string commentLines(std::string_view skipped) {
  // Each line becomes its text in brackets: "a\r\n\nb" gives "[a][][b]".
  std::string lines;
  std::string line;
  bool open = false;
  for (std::size_t i = 0; i < skipped.size(); ++i) {
    const char b = skipped[i];
    if (b == '\r' || b == '\n') {
      // The LF of a CR LF is passed over here; otherwise it would count as an empty line of its
      // own.
      if (b == '\r' && i + 1 < skipped.size() && skipped[i + 1] == '\n') ++i;
      lines += "[" + line + "]";
      line.clear();
      open = false;
    } else {
      line += b;
      open = true;
    }
  }
  // A last line without a break is added here, so "x" and "x\r\n" both give "[x]".
  if (open) lines += "[" + line + "]";
  return lines;
}

// One line per token: what a round trip must keep.
std::vector<std::string> tokenLines(std::string_view text, std::string* tag = nullptr) {
  Yaml_Reader reader("", text);
  // The tag can be read before the first step of the reader.
  if (tag) *tag = std::string(reader.getTag());
  std::vector<std::string> lines;
  for (;;) {
    const Yaml_Token& t = reader.getToken();
    std::string line = std::to_string(int(t.kind));
    // These two carry no entry, so their line is the kind alone.
    if (t.kind != End && t.kind != EndBlock) {
      line += " key=" + std::string(t.key) + " value=" + std::string(t.value) +
              " comments=" + commentLines(t.skipped);
    }
    lines.push_back(line);
    // End is added before the return, so every result closes with it.
    if (t.kind == End) return lines;
    reader.next();
  }
}

// Each level holds a value and the next level: nested(2) is "k0:", "  v: 0", "  k1:", "    v: 1",
// each on its own line.
std::string nested(int depth) {
  std::string text;
  for (int d = 0; d < depth; ++d) {
    text += std::string(std::size_t(2 * d), ' ') + "k" + std::to_string(d) + ":\n";
    text += std::string(std::size_t(2 * d + 2), ' ') + "v: " + std::to_string(d) + "\n";
  }
  return text;
}

// With 700 items the text comes to about 9000 bytes.
std::string longList(int items) {
  std::string text = "# many\n";
  for (int i = 0; i < items; ++i) text += "- 'item " + std::to_string(i) + "'\n";
  return text;
}

TEST(RoundTrip, WrittenTokensReadBackAlike) {
  const std::string cases[] = {
      "--- !CONF\n"
      "# settings\n"
      "\n"
      "name: demo  \n"
      "at: 12:30\n"
      "empty:\n"
      "# after empty\n"
      "server:\n"
      "  # inside server\n"
      "  host: 'local host'\n"
      "\n"
      "  ports:\n"
      "    - 80\n"
      "    - \"443\"\n"
      "    # after the ports\n"
      "  limits: cpu: 2\n"
      "users:\n"
      "  - name: ann\n"
      "    roles:\n"
      "      - admin\n"
      "  -\n"
      "    name: bob\n"
      "  - plain item\n"
      "last: x # not a comment\n"
      "# trailing comment\n",
      "a: 1\r\n# crlf comment\r\nb:\r\n  c: 2\r\n",
      "a: 1\rb: 2\r",
      "- one\n-two\n-\n  - nested\n  - list\n- k: v\n  j: w\n",
      "|\nwhole\n  document\n",
      "--- !T\n# only comments\n\n",
      "",
      "key: no final break",
      nested(40),
      longList(700),
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 60));
    const std::string written = roundtrip::rewrite(text);
    std::string tagBefore, tagAfter;
    const auto before = tokenLines(text, &tagBefore);
    // The bytes may differ from the input, as an LF comes back as CR LF, so tokens are compared.
    // The second pass below starts from the writer's own form and must match byte for byte.
    EXPECT_EQ(tokenLines(written, &tagAfter), before) << written;
    EXPECT_EQ(tagAfter, tagBefore);
    EXPECT_EQ(roundtrip::rewrite(written), written) << "a second pass changes nothing";
  }
}

TEST(RoundTrip, DocumentsTheWriterRefusesOrChanges) {
  struct Case {
    std::string_view text;
    std::string_view written;  // empty: refused with "YAML Output Error"
  };
  // In the third row the block's text is put after "t: " as it stands, with its indent and LF
  // breaks but without the bar, and the writer's CR LF follows; it would not read back as a block.
  // In the fourth the missing final break is added. Both begin with "---" and an empty line
  // although the input has no tag.
  const Case cases[] = {
      {"a: 1\n- x\n", ""},   // an item without a name inside a hash
      {"- x\nb: 1\n", ""},   // a named entry inside a list
      {"t: |\n  one\n  two\nnext: 1\n", "---\r\n\r\nt:   one\n  two\n\r\nnext: 1\r\n"},
      {"|\nno final break", "---\r\n\r\n|\r\nno final break\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    if (c.written.empty()) {
      expectThrowMessage<Yaml_Error>([&] { roundtrip::rewrite(c.text); }, yaml_messages::kOutput);
    } else {
      EXPECT_EQ(roundtrip::rewrite(c.text), c.written);
    }
  }
}

}  // namespace
}  // namespace kesp
