// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "yaml/emitter.h"
#include "yaml/reader.h"

namespace kesp {
namespace {

// Feeds tokens to the emitter and compares the text and the bookkeeping it leaves in its record.
// emitterInit takes the indent unit, the line end and the tag and writes the header; each
// emitterEmit then appends to the buffer and keeps the open blocks on a stack, or returns false.
// The tests share one record per fixture, and TearDown releases it even after a failed ASSERT. A
// test that releases the record itself therefore depends on a second release doing no harm.
Yaml_Token token(Yaml_TokenKind kind, std::string_view key = {}, std::string_view value = {}) {
  Yaml_Token t;
  t.key = key;
  t.value = value;
  t.kind = kind;
  return t;
}

// Takes exactly bufferLength characters, so it needs no terminator in the buffer.
std::string output(const Yaml_Emitter& e) { return std::string(e.buffer, std::size_t(e.bufferLength)); }

class EmitterTest : public ::testing::Test {
 protected:
  void TearDown() override { emitterRelease(e); }
  Yaml_Emitter e;
};

TEST_F(EmitterTest, TakesItsSettingsAndCopiesThem) {
  std::string unit = "  ", end = "\n", tag = "T";
  ASSERT_TRUE(emitterInit(e, unit, end, tag));
  unit = "??";  // the emitter keeps its own copies
  end = "!!";
  for (const Yaml_Token& t : {token(BeginHash), token(BeginHash, "a"), token(Scalar, "b", "1"),
                              token(BeginList, "c"), token(Scalar, "", "2")}) {
    ASSERT_TRUE(emitterEmit(e, t));
  }
  const std::string text = output(e);
  EXPECT_EQ(text, "--- !T\n\na:\n  b: 1\n  c:\n    - 2\n");

  Yaml_Reader reader("T", text);  // two-space steps read back as well
  reader.next();
  EXPECT_EQ(reader.getKey(), "a");
  reader.next();
  EXPECT_EQ(reader.getKey(), "b");
  EXPECT_EQ(reader.getValueText(), "1");
}

TEST_F(EmitterTest, BufferAndStackDoubleFromTheirFirstSizes) {
  ASSERT_TRUE(emitterInit(e, "\t", "\r\n", ""));
  EXPECT_EQ(e.bufferCapacity, 4096);
  EXPECT_EQ(e.stackCapacity, 16);
  EXPECT_EQ(e.bufferLength, 7);  // "---" and two line ends

  const std::string value(1000, 'v');
  std::string expected = "---\r\n\r\n";
  ASSERT_TRUE(emitterEmit(e, token(BeginList)));
  // Each item adds 2 + 1000 + 2 = 1004 characters. From the header's 7, four items reach 4023 and
  // the fifth 5027, which forces the first doubling; the second loop passes 8192 at 9043.
  while (e.bufferLength <= 4096) {
    ASSERT_TRUE(emitterEmit(e, token(Scalar, "", value)));
    expected += "- " + value + "\r\n";
  }
  EXPECT_EQ(e.bufferCapacity, 8192);
  while (e.bufferLength <= 8192) {
    ASSERT_TRUE(emitterEmit(e, token(Scalar, "", value)));
    expected += "- " + value + "\r\n";
  }
  EXPECT_EQ(e.bufferCapacity, 16384);

  // The outer list already takes one stack entry, so the sixteenth nested list is the seventeenth
  // entry and the one that makes the stack double. The capacity is therefore still 16 at the start
  // of every pass.
  for (int depth = 1; depth <= 16; ++depth) {
    EXPECT_EQ(e.stackCapacity, 16);
    ASSERT_TRUE(emitterEmit(e, token(BeginList)));
    expected += std::string(std::size_t(depth - 1), '\t') + "-\r\n";
  }
  EXPECT_EQ(e.stackCount, 17);
  EXPECT_EQ(e.stackCapacity, 32);
  for (int depth = 17; depth > 0; --depth) ASSERT_TRUE(emitterEmit(e, token(EndBlock)));
  // All 17 blocks are closed, so there is nothing left to end and the token is refused without
  // changing the output.
  EXPECT_FALSE(emitterEmit(e, token(EndBlock)));
  EXPECT_EQ(output(e), expected);
}

TEST_F(EmitterTest, RefusedTokensLeaveTheStackAsItWas) {
  ASSERT_TRUE(emitterInit(e, "\t", "\r\n", ""));
  ASSERT_TRUE(emitterEmit(e, token(BeginHash)));
  ASSERT_TRUE(emitterEmit(e, token(BeginList, "l")));
  // A list item may not have a key, None is no token to write, and the last kind is a bare number
  // cast to the enum. After each refusal the list must still be the innermost open block.
  for (const Yaml_Token& t : {token(Scalar, "named", "v"), token(None),
                              token(static_cast<Yaml_TokenKind>(6))}) {
    EXPECT_FALSE(emitterEmit(e, t));
    EXPECT_EQ(e.stackCount, 2);
    EXPECT_EQ(e.stack[1], BeginList);
  }
  EXPECT_TRUE(emitterEmit(e, token(End)));
  // End is accepted while blocks are open, and it does not pop them: the hash and the list stay on
  // the stack.
  EXPECT_EQ(e.stackCount, 2);
}

TEST_F(EmitterTest, ReleaseClearsTheRecord) {
  ASSERT_TRUE(emitterInit(e, "\t", "\r\n", "T"));
  emitterRelease(e);
  EXPECT_EQ(e.storage, nullptr);
  EXPECT_EQ(e.buffer, nullptr);
  EXPECT_EQ(e.bufferLength, 0);
  EXPECT_FALSE(emitterEmit(e, token(Scalar, "", "x"))) << "a released emitter writes nothing";
  emitterRelease(e);  // nothing left to release
}

}  // namespace
}  // namespace kesp
