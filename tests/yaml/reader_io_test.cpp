// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "test_util.h"
#include "yaml/error.h"
#include "yaml/reader.h"

namespace kesp {
namespace {

// A body callback that runs a std::function.
Yaml_BodyCallback bodyOf(std::function<void()>& body) {
  // The callback holds only the address of the function, so that object must outlive the call it
  // is passed to. It also means the function may be assigned after others have captured it, as
  // long as that happens before it runs.
  return {&body, [](void* c) { (*static_cast<std::function<void()>*>(c))(); }};
}

// Records what ioList hands to its callbacks.
struct ListProbe {
  // Must be set before run, which uses it without a check, as item does.
  Yaml_Reader* reader = nullptr;
  std::function<void(std::int32_t)> onItem;  // optional: reads the item
  std::vector<std::int32_t> lengths;
  std::vector<std::int32_t> indexes;
  std::vector<std::string> itemValues;  // value as written of each item's first token

  static void setLength(void* c, std::int32_t n) { static_cast<ListProbe*>(c)->lengths.push_back(n); }
  static std::int32_t getLength(void*) {
    ADD_FAILURE() << "the reader never asks for the length";
    return 0;
  }
  static void item(void* c, std::int32_t i) {
    auto* p = static_cast<ListProbe*>(c);
    p->indexes.push_back(i);
    // Copied before onItem runs, because onItem may move the reader on to other tokens.
    p->itemValues.emplace_back(p->reader->getValueText());
    if (p->onItem) p->onItem(i);
  }
  void run(std::string_view name) {
    reader->ioList(name, &setLength, {this, &getLength}, {this, &item});
  }
};

TEST(ReaderIo, ScalarFieldsConvertTheirText) {
  struct Case {
    std::string_view written;
    // The columns read the same text by different rules. asInt is decimal and stops at the first
    // byte that is no digit, so "0x10" gives 0 and "010" gives 10. asUint takes its base from the
    // prefix: 16 for "0x10", 8 for "010", 3 for "0b11". asUbyte keeps the low 8 bits of the
    // decimal value: 300 - 256 = 44, and -1 gives 255. asBool looks at the text as written, so a
    // quoted 'false' is true, while asString is the unquoted value.
    std::int32_t asInt;
    std::uint32_t asUint;
    std::uint8_t asUbyte;
    bool asBool;
    std::string_view asString;
  };
  const Case cases[] = {
      {"42", 42, 42, 42, true, "42"},
      {"'5'", 0, 0, 0, true, "5"},
      {"\"7\"", 0, 0, 0, true, "7"},
      {"0x10", 0, 16, 0, true, "0x10"},
      {"0XfF", 0, 255, 0, true, "0XfF"},
      {"0x123456789", 0, 0x23456789u, 0, true, "0x123456789"},
      {"010", 10, 8, 10, true, "010"},
      {"08", 8, 0, 8, true, "08"},
      {"0b11", 0, 3, 0, true, "0b11"},
      {"0B101", 0, 5, 0, true, "0B101"},
      {"0b2", 0, 0, 0, true, "0b2"},
      {"0x", 0, 0, 0, true, "0x"},
      {"0", 0, 0, 0, false, "0"},
      {"-1", -1, 4294967295u, 255, true, "-1"},
      {"-0x10", 0, 4294967280u, 0, true, "-0x10"},
      {"+7", 7, 7, 7, true, "+7"},
      {"\t-17x", -17, 4294967279u, 239, true, "\t-17x"},
      {"\f9", 9, 9, 9, true, "\f9"},
      {"1e3", 1, 1, 1, true, "1e3"},
      {"300", 300, 300, 44, true, "300"},
      {"2147483648", -2147483647 - 1, 2147483648u, 0, true, "2147483648"},
      {"4294967296", 0, 0, 0, true, "4294967296"},
      // Past the signed 64-bit range the automatic-base value saturates
      // before its low 32 bits are taken; the decimal one just wraps.
      {"9223372036854775808", 0, 0xFFFFFFFFu, 0, true, "9223372036854775808"},
      {"99999999999999999999", 1661992959, 0xFFFFFFFFu, 255, true, "99999999999999999999"},
      {"-99999999999999999999", -1661992959, 0, 1, true, "-99999999999999999999"},
      {"-9223372036854775809", -1, 0, 255, true, "-9223372036854775809"},
      {"abc", 0, 0, 0, true, "abc"},
      {"No", 0, 0, 0, false, "No"},
      {"yes", 0, 0, 0, true, "yes"},
      {"'false'", 0, 0, 0, true, "false"},
      {std::string_view("1\0" "2", 3), 1, 1, 1, true, std::string_view("1\0" "2", 3)},
      {"", 0, 0, 0, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.written));
    const std::string text = "v: " + std::string(c.written) + "\n";
    Yaml_Reader reader("", text);
    // The reader starts on the token that opens the hash; one step brings it to the entry whose
    // key is "v".
    reader.next();
    // The starting values differ from every expected one, so a field that is left unwritten shows
    // up as a failure.
    std::int32_t i = 123;
    std::uint32_t u = 123;
    std::uint8_t b = 123;
    bool flag = !c.asBool;
    std::string s = "unset";
    reader.ioInt("v", i);
    reader.ioUint("v", u);
    reader.ioUbyte("v", b);
    reader.ioBool("v", flag);
    reader.ioString("v", s);
    EXPECT_EQ(i, c.asInt);
    EXPECT_EQ(u, c.asUint);
    EXPECT_EQ(b, c.asUbyte);
    EXPECT_EQ(flag, c.asBool);
    EXPECT_EQ(s, c.asString);
    EXPECT_EQ(reader.getToken().kind, Scalar) << "the field operations never advance";
  }
}

TEST(ReaderIo, OnlyTheFieldNamedByTheKeyIsFilled) {
  const std::string text =
      "Size: 5\n"
      "extra:\n"
      "  deep:\n"
      "    - 1\n"
      "  size: 2\n"
      "name: kept\n"
      "inner:\n"
      "  a: 1\n";
  Yaml_Reader reader("", text);
  std::int32_t size = 9, missing = 77;
  std::string name, inner = "x";
  std::vector<std::string> keysSeen;
  // The body runs once for each entry and offers all the fields each time; the entry's key decides
  // which one is filled, and the others keep what they had.
  std::function<void()> body = [&] {
    keysSeen.emplace_back(reader.getKey());
    reader.ioInt("size", size);
    reader.ioInt("missing", missing);
    reader.ioString("name", name);
    reader.ioString("inner", inner);
  };
  reader.ioHash(bodyOf(body));
  // "deep" and the inner "size" are missing here because ioHash skips whatever the body leaves
  // unread, nested blocks included.
  EXPECT_EQ(keysSeen, (std::vector<std::string>{"Size", "extra", "name", "inner"}));
  EXPECT_EQ(size, 9) << "neither «Size» nor a nested «size» names the field";
  EXPECT_EQ(missing, 77);
  EXPECT_EQ(name, "kept");
  EXPECT_EQ(inner, "") << "an entry holding a hash has an empty value";
  EXPECT_EQ(reader.getToken().kind, EndBlock);
  // ioHash stops on the EndBlock of its own hash, and stepping past it is up to the caller.
  reader.next();
  EXPECT_EQ(reader.getToken().kind, End);
}

// The rows stand on both sides of each limit. E0 A0 80 is 0x800, the lowest three-byte value,
// while E0 9F BF would be an overlong form and fails; F4 8F BF BF is 0x10FFFF, and F4 90 80 80
// lies beyond it. Surrogates such as ED A0 80 are refused, as are U+FFFE and U+FFFF, though U+FFFD
// passes.
TEST(ReaderIo, CharIsTheFirstUtf8Character) {
  struct Case {
    std::string_view written;
    std::int64_t code;  // -1: "invalid UTF-8 sequence"
  };
  const Case cases[] = {
      {"abc", 0x61},
      {"\xC3\xA9", 0xE9},
      {"\xC3\xA9xyz\x80", 0xE9},  // the rest of the text is not looked at
      {"'\xC3\xA9'", 0xE9},       // read from the unquoted value
      {"\\xc3\\xa9", 0xE9},
      {"\xDF\xBF", 0x7FF},
      {"\xE0\xA0\x80", 0x800},
      {"\xE2\x82\xAC", 0x20AC},
      {"\xEF\xBF\xBD", 0xFFFD},
      {"\xF0\x90\x80\x80", 0x10000},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF},
      {"\x80", -1},
      {"\xBF", -1},
      {"\xC0\x80", -1},
      {"\xC1\xBF", -1},
      {"\xE0\x9F\xBF", -1},
      {"\xF0\x8F\xBF\xBF", -1},
      {"\xC3", -1},
      {"\xE2\x82", -1},
      {"\xC3\x41", -1},
      {"\xE2\x82\xC0", -1},
      {"\xED\xA0\x80", -1},
      {"\xED\xBF\xBF", -1},
      {"\xEF\xBF\xBE", -1},
      {"\xEF\xBF\xBF", -1},
      {"\xF4\x90\x80\x80", -1},
      {"\xF8\x88\x80\x80\x80", -1},
      {"\xFF", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.written));
    const std::string text = "c: " + std::string(c.written) + "\n";
    Yaml_Reader reader("", text);
    reader.next();
    std::uint32_t value = 7;
    reader.ioChar("other", value);  // another name: not even decoded
    if (c.code < 0) {
      expectThrowMessage<Error>([&] { reader.ioChar("c", value); }, yaml_messages::kInvalidUtf8);
      // A failed decode must not touch the variable.
      EXPECT_EQ(value, 7u);
    } else {
      reader.ioChar("c", value);
      EXPECT_EQ(value, std::uint32_t(c.code));
    }
  }
}

TEST(ReaderIo, CharOfAnEmptyValueLeavesTheVariable) {
  // Three ways to an empty value: nothing written, empty quotes, and a \x without hex digits,
  // which unquoting drops. Emptiness is thus judged after unquoting.
  for (std::string_view text : {"c:\n", "c: ''\n", "c: \\x\n"}) {
    Yaml_Reader reader("", text);
    reader.next();
    std::uint32_t value = 7;
    reader.ioChar("c", value);
    EXPECT_EQ(value, 7u) << text;
  }
}

TEST(ReaderIo, ListHandsOverEachItemAndLeavesItsEndBlock) {
  const std::string text =
      "items:\n"
      "  - a\n"
      "  - 'b c'\n"
      "  # between\n"
      "  - x\n"
      "after: 5\n";
  Yaml_Reader reader("", text);
  ListProbe probe;
  probe.reader = &reader;
  std::int32_t after = 0;
  std::function<void()> body = [&] {
    probe.run("items");
    // The body also runs for "after", where the list call does nothing and the current token is a
    // Scalar, so the check is for the list's entry only.
    if (reader.getKey() == "items") {
      EXPECT_EQ(reader.getToken().kind, EndBlock) << "the list's EndBlock stays current";
    }
    reader.ioInt("after", after);
  };
  reader.ioHash(bodyOf(body));
  // The length is not known ahead, so the callback gets a running count: 0 for the list still
  // empty, then one more for each item. The comment line between the items adds nothing.
  EXPECT_EQ(probe.lengths, (std::vector<std::int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(probe.indexes, (std::vector<std::int32_t>{0, 1, 2}));
  // The values keep their quotes, since getValueText gives the text as written.
  EXPECT_EQ(probe.itemValues, (std::vector<std::string>{"a", "'b c'", "x"}));
  EXPECT_EQ(after, 5) << "the hash's skip passed exactly the list's EndBlock";
}

TEST(ReaderIo, ListIgnoresOtherNamesAndScalars) {
  struct Case {
    std::string_view text;
    std::string_view name;
  };
  const Case cases[] = {
      {"items: a\n", "items"},           // right name, but a scalar
      {"items:\n  k: v\n", "items"},      // right name, but a hash
      {"items:\n  - a\n", "Items"},       // a list under another name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    Yaml_Reader reader("", c.text);
    reader.next();
    // Kind and key are compared afterwards to show that a list call that does not apply leaves the
    // reader where it was.
    const Yaml_Token before = reader.getToken();
    ListProbe probe;
    probe.reader = &reader;
    probe.run(c.name);
    EXPECT_TRUE(probe.lengths.empty());
    EXPECT_TRUE(probe.indexes.empty());
    EXPECT_EQ(reader.getToken().kind, before.kind);
    EXPECT_EQ(reader.getToken().key, before.key);
  }
}

TEST(ReaderIo, ListItemsMayBeHashesReadOrSkipped) {
  const std::string text =
      "people:\n"
      "  - name: ann\n"
      "    age: 31\n"
      "  -\n"
      "    name: bob\n"
      "    pets:\n"
      "      - cat\n"
      "      - dog\n"
      "  - plain\n"
      "  - name: cy\n"
      "    age: 5\n"
      "count: 4\n";
  Yaml_Reader reader("", text);
  struct Person {
    std::string name, item;
    std::int32_t age = -1;
  };
  std::vector<Person> people;
  ListProbe probe;
  probe.reader = &reader;
  // Declared before onItem so that onItem can capture it by reference; it is assigned below,
  // before the reader calls either of them.
  std::function<void()> personBody;
  probe.onItem = [&](std::int32_t i) {
    // Indexes arrive in order from 0, so this adds one person per item, and back() is the current
    // one in both callbacks.
    people.resize(std::size_t(i) + 1);
    if (i == 3) return;  // reads nothing: the list's skip passes the whole item
    if (reader.getToken().kind == Scalar) {
      reader.ioItem(people.back().item);
      return;
    }
    // Bob's "pets" list is read by nobody: ioHash skips it and still ends on the EndBlock of the
    // person, from where the list goes on to the next item.
    reader.ioHash(bodyOf(personBody));
    EXPECT_EQ(reader.getToken().kind, EndBlock);
  };
  personBody = [&] {
    reader.ioString("name", people.back().name);
    reader.ioInt("age", people.back().age);
  };
  std::int32_t count = 0;
  std::function<void()> body = [&] {
    probe.run("people");
    reader.ioInt("count", count);
  };
  reader.ioHash(bodyOf(body));
  ASSERT_EQ(people.size(), 4u);
  EXPECT_EQ(people[0].name, "ann");
  EXPECT_EQ(people[0].age, 31);
  EXPECT_EQ(people[1].name, "bob");
  EXPECT_EQ(people[1].age, -1);
  EXPECT_EQ(people[2].item, "plain");
  EXPECT_EQ(people[3].name, "") << "item 3 was skipped unread";
  EXPECT_EQ(count, 4);
  // The item that was skipped unread counts like the others.
  EXPECT_EQ(probe.lengths, (std::vector<std::int32_t>{0, 1, 2, 3, 4}));
}

// The reader stands in turn on a list, a block literal, the token of an empty text and an entry's
// Scalar. For each of them ioHash must neither run the body nor advance.
TEST(ReaderIo, HashEntersOnlyAHash) {
  for (std::string_view text : {"- a\n- b\n", "|\ntext\n", "", "k: v\n"}) {
    SCOPED_TRACE(std::string(text));
    Yaml_Reader reader("", text);
    if (text == "k: v\n") reader.next();  // on the entry's Scalar
    const Yaml_TokenKind before = reader.getToken().kind;
    int calls = 0;
    std::function<void()> body = [&] { ++calls; };
    reader.ioHash(bodyOf(body));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(reader.getToken().kind, before);
  }
}

TEST(ReaderIo, SyntaxErrorsInsideListsAndHashes) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  const Case cases[] = {
      {"h:\n  .bad\n", yaml_messages::kSyntax},                           // next into a hash
      {"items:\n  - a\n    bad\n", yaml_messages::kSyntax},               // next into a list
      {"items:\n  - a\n  - b\n    bad\n", yaml_messages::kStructure},     // skip after an item
      {"a: 1\nb: 2\n  c: 3\n", yaml_messages::kStructure},                // skip after an entry
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    Yaml_Reader reader("", c.text);
    std::string item;
    ListProbe probe;
    probe.reader = &reader;
    std::function<void()> body;
    // The body refers to itself, so a hash under "h" is read by the same function. In the last row
    // neither name matches, and the error comes from the skip that ioHash makes after the entry
    // "b".
    body = [&] {
      if (reader.getKey() == "h") reader.ioHash(bodyOf(body));
      probe.run("items");
    };
    expectThrowMessage<Yaml_Error>([&] { reader.ioHash(bodyOf(body)); }, c.message);
  }
}

}  // namespace
}  // namespace kesp
