// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "test_util.h"
#include "yaml/error.h"
#include "yaml/reader.h"
#include "yaml/writer.h"

namespace kesp {
namespace {

using Steps = std::function<void(Yaml_Writer&)>;

// What a writer without a tag has written before its first token; expected texts below are given
// without it.
const std::string kHeader = "---\r\n\r\n";

// Builds tokens for emit(), which is how these tests pass skipped text and kinds that the named
// calls don't offer. The token holds views, so the texts must outlive its use.
Yaml_Token token(Yaml_TokenKind kind, std::string_view key = {}, std::string_view value = {},
                 std::string_view skipped = {}) {
  Yaml_Token t;
  t.key = key;
  t.value = value;
  t.skipped = skipped;
  t.kind = kind;
  return t;
}

// ioList over a vector of strings, each item written with ioItem.
void writeStrings(Yaml_IO& io, std::string_view name, std::vector<std::string>& items) {
  // The callbacks take their state through a void pointer, so the writer and the items travel
  // together in this struct. It lives on this call's stack and is valid only until ioList returns.
  struct Context {
    Yaml_IO* io;
    std::vector<std::string>* items;
  } context{&io, &items};
  auto length = [](void* c) {
    return std::int32_t(static_cast<Context*>(c)->items->size());
  };
  auto item = [](void* c, std::int32_t i) {
    auto* ctx = static_cast<Context*>(c);
    ctx->io->ioItem((*ctx->items)[std::size_t(i)]);
  };
  // Setting a length is for reading, where the vector would be resized; a call during writing
  // fails the test.
  auto never = [](void*, std::int32_t) { ADD_FAILURE() << "the writer never sets a length"; };
  io.ioList(name, never, {&context, length}, {&context, item});
}

TEST(Writer, HeaderCarriesTheTag) {
  EXPECT_EQ(Yaml_Writer("").getOutput(), "---\r\n\r\n");
  Yaml_Writer writer("ITEM");
  EXPECT_EQ(writer.getOutput(), "--- !ITEM\r\n\r\n");
  EXPECT_EQ(writer.getOutput(), "--- !ITEM\r\n\r\n") << "getOutput leaves the writer as it is";
}

// Each case runs on a fresh writer. Many leave blocks open, which is fine because closing a block
// writes no bytes.
TEST(Writer, LinesFollowTheDepth) {
  struct Case {
    const char* what;
    Steps steps;
    std::string_view written;
  };
  // At depth 0 a value becomes a "|" literal and its key is dropped. CR LF is added only when the
  // text doesn't already end in a break, so "abc\n" keeps its lone LF.
  const Case cases[] = {
      {"top-level value", [](Yaml_Writer& w) { w.writeField("x", "abc"); }, "|\r\nabc\r\n"},
      {"top-level value ending in LF", [](Yaml_Writer& w) { w.writeField("x", "abc\n"); },
       "|\r\nabc\n"},
      {"top-level value ending in CR", [](Yaml_Writer& w) { w.writeField("x", "abc\r"); },
       "|\r\nabc\r"},
      {"empty top-level value", [](Yaml_Writer& w) { w.writeField("x", ""); }, "|\r\n"},
      {"outermost hash has no line",
       [](Yaml_Writer& w) {
         // The outermost block has no line to carry a name, so "h" doesn't appear.
         w.beginHash("h");
         w.writeField("k", "1");
       },
       "k: 1\r\n"},
      {"empty value keeps its space",
       [](Yaml_Writer& w) {
         // The space after the colon is written before the value and stays even when nothing
         // follows it.
         w.beginHash("");
         w.writeField("k", "");
       },
       "k: \r\n"},
      {"one tab per level below the first",
       [](Yaml_Writer& w) {
         w.beginHash("");
         w.beginHash("a");
         w.writeField("b", "1");
         // The outermost hash is depth 1 and its fields have no tab. Fields of "a" are at depth 2
         // with one tab, fields of "c" at depth 3 with two.
         w.beginHash("c");
         w.writeField("d", "2");
         w.endBlock();
         w.endBlock();
         w.writeField("e", "3");
       },
       "a:\r\n\tb: 1\r\n\tc:\r\n\t\td: 2\r\ne: 3\r\n"},
      {"a list inside a hash is named, inside a list it is a dash",
       [](Yaml_Writer& w) {
         w.beginHash("");
         w.beginList("items");
         w.writeField("", "x");
         // A list entry has no place for a key, so this name is dropped and only the dash is
         // written.
         w.beginList("ignored");
         w.writeField("", "y");
       },
       "items:\r\n\t- x\r\n\t-\r\n\t\t- y\r\n"},
      {"unnamed hash inside a hash", [](Yaml_Writer& w) {
         // An entry of a hash needs its colon even when the name is empty.
         w.beginHash("");
         w.beginHash("");
       },
       ":\r\n"},
      {"output continues at depth 0 after the outermost block closes",
       [](Yaml_Writer& w) {
         w.beginHash("");
         w.writeField("k", "1");
         w.endBlock();
         // Closing the outermost hash returns to depth 0, so this value is again a literal. The
         // End token after it adds nothing.
         w.writeField("", "tail");
         w.emit(token(End));
       },
       "k: 1\r\n|\r\ntail\r\n"},
      {"a list of hashes",
       [](Yaml_Writer& w) {
         w.beginHash("");
         w.beginList("people");
         for (std::string name : {"a", "b"}) {
           w.beginHash("");
           // ioString quotes its value, while writeField puts the text down as given.
           w.ioString("name", name);
           w.endBlock();
         }
       },
       "people:\r\n\t-\r\n\t\tname: 'a'\r\n\t-\r\n\t\tname: 'b'\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Yaml_Writer writer("");
    c.steps(writer);
    EXPECT_EQ(writer.getOutput(), kHeader + std::string(c.written));
  }
}

// The io calls take their values by reference, since the same calls also read; that is why each
// value is a named variable.
TEST(Writer, FieldValuesAreQuotedOrBare) {
  Yaml_Writer writer("");
  writer.beginHash("");
  std::string empty, lf = "\n", quote = "it's";
  // Written as a subtraction because 2147483648 doesn't fit an int, so negating it wouldn't give
  // an int constant.
  std::int32_t smallest = -2147483647 - 1, zero = 0, negative = -5;
  std::uint32_t largest = 4294967295u;
  std::uint8_t byte = 255;
  bool yes = true, no = false;
  writer.ioString("s", empty);
  writer.ioString("nl", lf);
  writer.ioString("q", quote);
  writer.ioInt("min", smallest);
  writer.ioInt("zero", zero);
  writer.ioInt("neg", negative);
  writer.ioUint("max", largest);
  writer.ioUbyte("byte", byte);
  writer.ioBool("t", yes);
  writer.ioBool("f", no);
  // Quotes surround only the plain runs of a string and escapes stand outside them: "it's" becomes
  // 'it', then \x27, then 's'. A lone line feed has no plain run and so no quotes, while an empty
  // string is written as two quotes.
  EXPECT_EQ(writer.getOutput(), kHeader +
                                    "s: ''\r\n"
                                    "nl: \\x0a\r\n"
                                    "q: 'it'\\x27's'\r\n"
                                    "min: -2147483648\r\n"
                                    "zero: 0\r\n"
                                    "neg: -5\r\n"
                                    "max: 4294967295\r\n"
                                    "byte: 255\r\n"
                                    "t: true\r\n"
                                    "f: false\r\n");
  EXPECT_EQ(smallest, -2147483647 - 1);
  EXPECT_EQ(quote, "it's") << "values are read, never changed";
}

TEST(Writer, CharIsWrittenAsQuotedUtf8AndReadsBack) {
  struct Case {
    std::uint32_t code;
    std::string_view written;
    bool readsBack;  // surrogates are written, but the reader refuses them
  };
  // The codes sit on both sides of each change in UTF-8 length: 0x7F and 0x80, 0x7FF and 0x800,
  // 0xFFFD and 0x10000, then the last code point and the first value past it. For 0xE9 the bits
  // split into 00011 and 101001, which gives the bytes C3 A9. Values above 0x10FFFF have no
  // encoding and leave the quotes empty, so they can't be read back either.
  const Case cases[] = {
      {0x41, "'A'", true},
      {0x7F, "'\x7F'", true},
      {0x0A, "\\x0a", true},
      {0x27, "\\x27", true},
      {0x80, "'\xC2\x80'", true},
      {0xE9, "'\xC3\xA9'", true},
      {0x7FF, "'\xDF\xBF'", true},
      {0x800, "'\xE0\xA0\x80'", true},
      {0xD800, "'\xED\xA0\x80'", false},
      {0xFFFD, "'\xEF\xBF\xBD'", true},
      {0x10000, "'\xF0\x90\x80\x80'", true},
      {0x10FFFF, "'\xF4\x8F\xBF\xBF'", true},
      {0x110000, "''", false},
      {0xFFFFFFFF, "''", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Yaml_Writer writer("");
    writer.beginHash("");
    // A copy, because the case is const and ioChar takes a reference it could change.
    std::uint32_t value = c.code;
    writer.ioChar("c", value);
    const std::string out = writer.getOutput();
    EXPECT_EQ(out, kHeader + "c: " + std::string(c.written) + "\r\n");
    if (!c.readsBack) continue;
    Yaml_Reader reader("", out);
    // The reader starts on the BeginHash; this moves it to the field.
    reader.next();
    std::uint32_t back = 0;
    reader.ioChar("c", back);
    EXPECT_EQ(back, c.code);
  }
}

TEST(Writer, SkippedTextBecomesCommentLines) {
  struct Case {
    std::string_view skipped;
    std::string_view comments;
  };
  // CR, LF and CR LF each count as one break and come out as CR LF, and a missing last break is
  // added. So "\r\n\n\r" is three breaks and gives three empty lines. Text that already begins
  // with "#" after its blanks gets no second one.
  const Case cases[] = {
      {"", ""},
      {"\n# note\r\n", "\r\n# note\r\n"},
      {"note", "#note\r\n"},
      {"one\ntwo", "#one\r\ntwo\r\n"},
      {"  # a\r  b\r\n", "  # a\r\n  b\r\n"},
      {"\t", "\t\r\n"},
      {"\r\n\n\r", "\r\n\r\n\r\n"},
      {"x # y", "#x # y\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.skipped));
    Yaml_Writer writer("");
    writer.beginHash("");
    writer.emit(token(Scalar, "k", "v", c.skipped));
    EXPECT_EQ(writer.getOutput(), kHeader + "k: v\r\n" + std::string(c.comments));
  }
}

// Skipped text follows the line of a nested block or a field, which is where the scanner looks for
// it. Before a top-level literal it has to come first, because everything after the "|" belongs to
// the literal. The lines keep their own indentation: "  # under l" gets no tab although the list's
// items do.
TEST(Writer, CommentLinesStandWhereTheReaderCollectsThem) {
  Yaml_Writer writer("T");
  writer.emit(token(BeginHash, "", "", "# top\n"));
  writer.emit(token(BeginList, "l", "", "  # under l\n"));
  writer.emit(token(Scalar, "", "1", "# after 1\n"));
  writer.emit(token(EndBlock));
  writer.emit(token(EndBlock));
  // Both blocks are closed by now, so this scalar is at depth 0 and becomes the literal.
  writer.emit(token(Scalar, "", "text\n", "# before literal\n"));
  EXPECT_EQ(writer.getOutput(),
            "--- !T\r\n\r\n"
            "# top\r\n"
            "l:\r\n"
            "  # under l\r\n"
            "\t- 1\r\n"
            "# after 1\r\n"
            "# before literal\r\n"
            "|\r\n"
            "text\n");
}

TEST(Writer, WorkedExampleByteForByte) {
  Yaml_Writer writer("ITEM");
  // A std::function can't pass as a plain callback, so its address is the context and the small
  // lambda at ioHash calls it. It must stay alive until ioHash returns.
  std::function<void()> body = [&] {
    std::string name = "it's";
    std::int32_t count = -5;
    bool on = true;
    std::vector<std::string> tags = {"a", "b"};
    writer.ioString("name", name);
    writer.ioInt("count", count);
    writer.ioBool("on", on);
    writeStrings(writer, "tags", tags);
  };
  writer.ioHash({&body, [](void* c) { (*static_cast<std::function<void()>*>(c))(); }});
  EXPECT_EQ(writer.getOutput(),
            "--- !ITEM\r\n"
            "\r\n"
            "name: 'it'\\x27's'\r\n"
            "count: -5\r\n"
            "on: true\r\n"
            "tags:\r\n"
            "\t- 'a'\r\n"
            "\t- 'b'\r\n");
}

TEST(Writer, EmptyListWritesOnlyItsBeginLine) {
  // A negative length is treated like zero: the begin line is written and the item callback isn't
  // called.
  for (std::int32_t length : {0, -1}) {
    Yaml_Writer writer("");
    writer.beginHash("");
    auto item = [](void*, std::int32_t) { ADD_FAILURE() << "no item to write"; };
    // The null setter shows that writing never calls it.
    writer.ioList("tags", nullptr, {&length, [](void* c) { return *static_cast<std::int32_t*>(c); }},
                  {nullptr, item});
    // Without a tab before "next", this shows that ioList closed the empty list itself.
    writer.writeField("next", "1");
    EXPECT_EQ(writer.getOutput(), kHeader + "tags:\r\nnext: 1\r\n") << length;
  }
}

TEST(Writer, RefusedStepKeepsEarlierBytesAndTheWriterUsable) {
  struct Case {
    const char* what;
    Steps before;
    Steps refused;
    // The bytes after the refused step, which may include the start of its line.
    std::string_view afterRefusal;
    Steps followUp;  // succeeds only if the open blocks are as they were
    std::string_view afterFollowUp;
  };
  // Gives a "|" literal only while the depth is still 0, so it shows that the refused token opened
  // nothing.
  const Steps topValue = [](Yaml_Writer& w) { w.writeField("x", "a"); };
  // Gives a dash only inside a list, so it shows that the list is still the innermost block.
  const Steps item = [](Yaml_Writer& w) { w.writeField("", "v"); };
  // Where a step is refused after its indentation was written, that tab stays in the output. The
  // follow-up then adds its own, which is why "b: 1" in the hash "a" stands behind two tabs
  // instead of one. In the outermost block there is no indentation, so nothing is left behind.
  const Case cases[] = {
      {"end of a block at depth 0", [](Yaml_Writer&) {}, [](Yaml_Writer& w) { w.endBlock(); }, "",
       [](Yaml_Writer& w) {
         w.beginHash("");
         w.writeField("k", "1");
       },
       "k: 1\r\n"},
      {"list item inside a hash",
       [](Yaml_Writer& w) {
         w.beginHash("");
         w.beginHash("a");
       },
       [](Yaml_Writer& w) {
         std::string value = "x";
         w.ioItem(value);
       },
       "a:\r\n\t", [](Yaml_Writer& w) { w.writeField("b", "1"); }, "a:\r\n\t\tb: 1\r\n"},
      {"named field inside a list",
       [](Yaml_Writer& w) {
         w.beginHash("");
         w.beginList("l");
       },
       [](Yaml_Writer& w) { w.writeField("k", "v"); }, "l:\r\n\t", item, "l:\r\n\t\t- v\r\n"},
      {"named field inside the outermost list", [](Yaml_Writer& w) { w.beginList(""); },
       [](Yaml_Writer& w) { w.writeField("k", "v"); }, "", item, "- v\r\n"},
      {"token of kind None", [](Yaml_Writer&) {}, [](Yaml_Writer& w) { w.emit(token(None)); }, "",
       topValue, "|\r\na\r\n"},
      {"token of an unknown kind", [](Yaml_Writer&) {},
       [](Yaml_Writer& w) { w.emit(token(static_cast<Yaml_TokenKind>(99), "k", "v")); }, "",
       topValue, "|\r\na\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Yaml_Writer writer("");
    c.before(writer);
    // Each refusal gives the same message, whatever its cause.
    expectThrowMessage<Yaml_Error>([&] { c.refused(writer); }, yaml_messages::kOutput);
    EXPECT_EQ(writer.getOutput(), kHeader + std::string(c.afterRefusal));
    c.followUp(writer);
    EXPECT_EQ(writer.getOutput(), kHeader + std::string(c.afterFollowUp));
  }
}

TEST(Writer, CallbackExceptionsPassAndLeaveTheListOpen) {
  Yaml_Writer writer("");
  writer.beginHash("");
  auto length = [](void*) { return std::int32_t(3); };
  auto item = [](void* w, std::int32_t i) {
    // The length is 3, but the second item throws, so only "first" reaches the output.
    if (i == 1) throw Error("stop");
    std::string value = "first";
    static_cast<Yaml_Writer*>(w)->ioItem(value);
  };
  // The callback's own exception must arrive unchanged, not turned into a Yaml_Error.
  expectThrowMessage<Error>([&] { writer.ioList("l", nullptr, {nullptr, length}, {&writer, item}); },
                            "stop");
  std::string more = "more";
  writer.ioItem(more);  // still inside the list
  writer.endBlock();
  writer.endBlock();
  // Two blocks were open, the hash and the list the exception left behind; after two ends a third
  // has nothing to close.
  expectThrowMessage<Yaml_Error>([&] { writer.endBlock(); }, yaml_messages::kOutput);
  EXPECT_EQ(writer.getOutput(), kHeader + "l:\r\n\t- 'first'\r\n\t- 'more'\r\n");
}

TEST(Writer, GrowsPastItsFirstBufferAndStack) {
  Yaml_Writer writer("");
  writer.beginList("");
  std::string expected = kHeader;
  for (int i = 0; i < 600; ++i) {
    std::string item = "item " + std::to_string(i);
    writer.ioItem(item);
    expected += "- '" + item + "'\r\n";
  }
  const int depth = 40;
  // The 39 rounds open two blocks each on top of the outermost list, 79 levels in all.
  for (int d = 1; d < depth; ++d) {
    writer.beginHash("");
    writer.writeField("level", std::to_string(d));
    // Each round opens two blocks: the item's hash at depth 2d, its list below.
    const std::string tabs(std::size_t(2 * d - 1), '\t');
    // In round 1 the dash has no tab and the hash's fields have one; in round 2 they have two and
    // three. The dash belongs to the list around the hash, hence one tab fewer than the fields.
    expected += tabs.substr(1) + "-\r\n";
    expected += tabs + "level: " + std::to_string(d) + "\r\n";
    writer.beginList("l");
    expected += tabs + "l:\r\n";
  }
  // Makes sure the output outgrows a buffer of 4096 bytes even after it has doubled once.
  ASSERT_GT(expected.size(), 8192u);
  EXPECT_EQ(writer.getOutput(), expected);
}

// Maps `size` readable bytes without committing memory, so that a text too
// long for the writer can be handed to it; nothing of it is read when the
// writer refuses it up front.
struct HugeText {
  explicit HugeText(std::size_t size) : size(size) {
    void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // A failed mapping leaves data null, which the test checks so that it can skip, and which the
    // destructor checks before unmapping.
    data = p == MAP_FAILED ? nullptr : static_cast<const char*>(p);
  }
  // Ends the mapping, so a view from view() must not be used after this object is gone.
  ~HugeText() {
    if (data) munmap(const_cast<char*>(data), size);
  }
  // n is not checked and must not exceed size.
  std::string_view view(std::size_t n) const { return {data, n}; }
  std::size_t size;
  const char* data;
};

TEST(Writer, OutputBeyondThe32BitRangeIsRefused) {
  // 2^31 bytes, one more than INT32_MAX.
  HugeText huge(std::size_t(1) << 31);
  if (!huge.data) GTEST_SKIP() << "cannot map 2 GiB of address space";
  // Here the tag alone is too long, so the constructor throws, with its own message instead of the
  // one for output.
  expectThrowMessage<Yaml_Error>([&] { Yaml_Writer writer(huge.view(huge.size)); },
                                 yaml_messages::kWriterInitialization);
  Yaml_Writer writer("");
  writer.beginHash("");
  // Doubling the buffer from 4096 would pass INT32_MAX before this fits.
  expectThrowMessage<Yaml_Error>([&] { writer.writeField("k", huge.view((std::size_t(1) << 30) + 1)); },
                                 yaml_messages::kOutput);
  // The refused field had already written "k: ", which stays, so this field continues on the same
  // line. The hash is still open and the writer goes on working.
  writer.writeField("after", "1");
  EXPECT_EQ(writer.getOutput(), kHeader + "k: after: 1\r\n");
}

}  // namespace
}  // namespace kesp
