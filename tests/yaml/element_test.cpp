// SPDX-License-Identifier: MIT
#include "yaml/element.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "test_util.h"
#include "yaml/arena.h"
#include "yaml/error.h"

namespace kesp {
namespace {

using namespace std::string_literals;

// A small tree built by hand: {a: "1", b: ["x", "y"]}.
class ElementTest : public ::testing::Test {
 protected:
  // Builds the tree from the leaves up, because a list or hash takes pointers to children that
  // already exist. The array items is local and would be gone after the constructor, so copyArray
  // puts it into the arena before the list refers to it; kKeys is static and needs no copy. The
  // table is moved into the hash, so its entries must be assigned first.
  ElementTest() {
    static constexpr std::string_view kKeys[] = {"a", "b"};
    x_ = arena_.make<Yaml_Scalar>("x");
    y_ = arena_.make<Yaml_Scalar>("y");
    one_ = arena_.make<Yaml_Scalar>("1");
    const Yaml_Element* items[] = {x_, y_};
    list_ = arena_.make<Yaml_List>(arena_.copyArray(Yaml_Items(items)));
    Yaml_Table table(arena_.resource());
    table.assign("a", one_);
    table.assign("b", list_);
    hash_ = arena_.make<Yaml_Hash>(std::move(table), Yaml_Keys(kKeys));
  }

  Arena arena_;
  const Yaml_Scalar* x_;
  const Yaml_Scalar* y_;
  const Yaml_Scalar* one_;
  const Yaml_List* list_;
  const Yaml_Hash* hash_;
};

TEST_F(ElementTest, EachNodeAnswersOnlyForItsKind) {
  EXPECT_TRUE(one_->isScalar());
  EXPECT_FALSE(one_->isHash());
  EXPECT_FALSE(one_->isList());
  EXPECT_TRUE(list_->isList());
  EXPECT_FALSE(list_->isHash());
  EXPECT_FALSE(list_->isScalar());
  EXPECT_TRUE(hash_->isHash());
  EXPECT_FALSE(hash_->isList());
  EXPECT_FALSE(hash_->isScalar());
}

TEST_F(ElementTest, OperationsOfAnotherKindFail) {
  // Pointers to the base class, because a braced list in a range-for needs elements of one type.
  const Yaml_Element* hash = hash_;
  const Yaml_Element* list = list_;
  const Yaml_Element* scalar = one_;
  const char* const notScalar[] = {"getText on a node that is not a scalar",
                                   "getString on a node that is not a scalar",
                                   "getInt on a node that is not a scalar",
                                   "getFloat on a node that is not a scalar",
                                   "getBool on a node that is not a scalar"};
  for (const Yaml_Element* node : {hash, list}) {
    EXPECT_THROW_MSG(node->getText(), InternalError, notScalar[0]);
    EXPECT_THROW_MSG(node->getString(), InternalError, notScalar[1]);
    EXPECT_THROW_MSG(node->getInt(), InternalError, notScalar[2]);
    EXPECT_THROW_MSG(node->getFloat(), InternalError, notScalar[3]);
    EXPECT_THROW_MSG(node->getBool(), InternalError, notScalar[4]);
  }
  for (const Yaml_Element* node : {hash, scalar}) {
    EXPECT_THROW_MSG(node->getItems(), InternalError, "getItems on a node that is not a list");
    // at fetches the list through getItems, so the message names getItems and not at. get goes
    // through getMap in the same way, as the next loop shows.
    EXPECT_THROW_MSG(node->at(0), InternalError, "getItems on a node that is not a list");
  }
  for (const Yaml_Element* node : {list, scalar}) {
    EXPECT_THROW_MSG(node->getMap(), InternalError, "getMap on a node that is not a hash");
    EXPECT_THROW_MSG(node->get("a"), InternalError, "getMap on a node that is not a hash");
  }
}

TEST_F(ElementTest, AtChecksTheIndex) {
  EXPECT_EQ(list_->at(0), x_);
  EXPECT_EQ(list_->at(1), y_);
  // The index is signed, so both sides are tried: -1 and 2 lie just outside the valid 0 and 1, and
  // the two extremes would show an overflow in the check.
  for (const std::int32_t index : {-1, 2, INT32_MIN, INT32_MAX}) {
    EXPECT_THROW_MSG(list_->at(index), InternalError, "at: list index out of range");
  }
  const Yaml_List empty{Yaml_Items{}};
  EXPECT_THROW_MSG(empty.at(0), InternalError, "at: list index out of range");
}

TEST_F(ElementTest, GetFindsChildrenAndLeavesTheHashAlone) {
  EXPECT_EQ(hash_->get("a"), one_);
  EXPECT_EQ(hash_->get("b"), list_);
  EXPECT_EQ(hash_->get("c"), nullptr);
  EXPECT_EQ(hash_->get(""), nullptr);
  // The s suffix keeps the NUL, which makes this a key of two characters. It must not match "a",
  // so the comparison has to use the full length.
  EXPECT_EQ(hash_->get("a\0"s), nullptr);
  // Still 2 after three lookups that found nothing: get does not insert the key it was asked for,
  // unlike operator[] of std::map.
  EXPECT_EQ(hash_->getMap().count(), 2u);
  EXPECT_TRUE(hash_->keysComplete());
  ASSERT_EQ(hash_->getKeys().size(), 2u);
  EXPECT_EQ(hash_->getKeys()[0], "a");
}

TEST_F(ElementTest, RepeatedKeyLeavesKeysIncomplete) {
  static constexpr std::string_view kKeys[] = {"a", "a"};
  Yaml_Table table(arena_.resource());
  table.assign("a", x_);
  table.assign("a", y_);
  const Yaml_Hash hash(std::move(table), Yaml_Keys(kKeys));
  // The key list has two names but the table one entry, since the second assign replaced the value
  // of the first. keysComplete() reports that mismatch, and get returns the later value.
  EXPECT_FALSE(hash.keysComplete());
  EXPECT_EQ(hash.get("a"), y_);
}

TEST(Element, EmptyHash) {
  const Yaml_Hash hash(Yaml_Table{}, Yaml_Keys{});
  EXPECT_EQ(hash.getMap().count(), 0u);
  EXPECT_TRUE(hash.keysComplete());
  int visited = 0;
  // The comma operator counts the visit and then returns true. For an empty table the callback
  // must not run at all.
  hash.getMap().forEach([&](std::string_view, const Yaml_Element*) { return ++visited, true; });
  EXPECT_EQ(visited, 0);
  EXPECT_EQ(hash.get("a"), nullptr);
}

TEST(Element, ScalarTextAndString) {
  const Yaml_Scalar scalar("\"a\\tb\"");
  EXPECT_EQ(scalar.getText(), "\"a\\tb\"");
  EXPECT_EQ(scalar.getString(), "a\tb");
  // The doubled quote inside is dropped together with the outer ones: the result is its, without
  // an apostrophe.
  EXPECT_EQ(Yaml_Scalar("'it''s'").getString(), "its");
}

TEST(Element, GetIntReadsTheTextAsWritten) {
  struct Case {
    // A std::string and not a const char*, so that rows with an embedded NUL keep their full
    // length. Their literals are written in two pieces because "\03" would be read as one octal
    // escape.
    std::string text;
    std::int32_t value;
  };
  // Leading white space and one sign are skipped, then digits are read until something else comes;
  // without digits the result is 0, as for '5', whose first character is a quote. Values too large
  // wrap to 32 bits: 2147483648 is 2 to the 31st and becomes INT32_MIN, and 4294967297 is 2 to the
  // 32nd plus 1 and becomes 1.
  const Case cases[] = {
      {"42", 42},
      {"  -17x", -17},
      {"+3", 3},
      {"'5'", 0},
      {"", 0},
      {"-", 0},
      {"+-3", 0},
      {"2147483648", INT32_MIN},
      {"4294967297", 1},
      {"-2147483648", INT32_MIN},
      {"\t\n\v\f\r 7", 7},
      {"1 2", 1},
      {"12\0" "3"s, 12},  // an embedded NUL ends the number
      {"\0" "5"s, 0},
      {"007", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Yaml_Scalar(c.text).getInt(), c.value);
    EXPECT_EQ(parseDecimalInt(c.text), c.value);
  }
  // The view's length bounds the number, with no terminator behind it.
  const std::string digits = "123456";
  // The digits 456 follow directly in memory, so reading past the view would give 123456.
  EXPECT_EQ(parseDecimalInt(std::string_view(digits).substr(0, 3)), 123);
}

TEST(Element, GetFloatReadsTheLongestNumberPrefix) {
  struct Case {
    std::string text;
    double value;
  };
  // The longest start that forms a number counts: in "1e" the exponent has no digits, so the value
  // is 1, and in "1.5e3x" the x ends it after 1500.
  const Case cases[] = {
      {"1.5e3", 1500.0},
      {"abc", 0.0},
      {"", 0.0},
      {"  -2.5", -2.5},
      {"+.5", 0.5},
      {"7.", 7.0},
      {"1e", 1.0},
      {"1.5e3x", 1500.0},
      {"3.25 # c", 3.25},
      {"1.5\0" "e3"s, 1.5},  // an embedded NUL ends the number
      {"'5'", 0.0},
      {"0x10", 16.0},       // the platform conversion reads hexadecimal too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_DOUBLE_EQ(Yaml_Scalar(c.text).getFloat(), c.value);
  }
  const std::string number = "2.5e1";
  // The view covers only "2.5"; reading on into "e1" would give 25.
  EXPECT_DOUBLE_EQ(Yaml_Scalar(std::string_view(number).substr(0, 3)).getFloat(), 2.5);
  // Too large a number becomes infinity here and is not an error.
  EXPECT_TRUE(std::isinf(Yaml_Scalar("1e999").getFloat()));
}

TEST(Element, GetBoolReadsTheTextAsWritten) {
  EXPECT_FALSE(Yaml_Scalar("FALSE").getBool());
  EXPECT_FALSE(Yaml_Scalar("No").getBool());
  EXPECT_FALSE(Yaml_Scalar("0").getBool());
  EXPECT_FALSE(Yaml_Scalar("").getBool());
  EXPECT_TRUE(Yaml_Scalar("yes").getBool());
  // The quotes are part of the text, so this is not the word false and counts as true.
  EXPECT_TRUE(Yaml_Scalar("'false'").getBool());
}

}  // namespace
}  // namespace kesp
