// SPDX-License-Identifier: MIT
// Loading inputs too big to keep as files, generated here: widths and
// lengths past 32 bits are refused with the library's fixed messages, never
// wrapped, and big but valid texts load as views of themselves.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "test_util.h"
#include "yaml/error.h"
#include "yaml/load.h"

namespace kesp {
namespace {

TEST(HugeInputs, WidthsPastThirtyTwoBitsAreSyntaxErrors) {
  // Ten million tabs measure 2,560,000,000, more than a signed 32-bit width.
  const std::string tabs(10000000, '\t');
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"a nested block", "a:\n" + tabs + "b: 1\n"},
      {"a line below a scalar", "a: 1\n" + tabs + "b: 1\n"},
      {"a block literal line", "t: |\n  x\n" + tabs + "y\n"},
      {"a nested list", "- a:\n" + tabs + "- 1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Arena arena;
    EXPECT_THROW_MSG(loadYaml("", c.text, arena), Yaml_Error, "YAML Error");
  }
}

TEST(HugeInputs, TextsLongerThanThirtyTwoBitsAreRefusedUpFront) {
  // Reserved, never touched: the length alone must refuse it.
  const std::size_t length = std::size_t(std::numeric_limits<std::int32_t>::max()) + 1;
  void* p = mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(p, MAP_FAILED) << "cannot reserve 2 GiB of address space";
  const std::string_view text(static_cast<const char*>(p), length);
  Arena arena;
  EXPECT_THROW_MSG(loadYaml("", text, arena), Yaml_Error, "YAML Initialization Error");
  EXPECT_THROW_MSG(loadYaml("VOLP", text, arena), Yaml_Error, "YAML Initialization Error");
  munmap(p, length);
}

TEST(HugeInputs, OnlyLineBreaksLoadAsOneEmptyScalar) {
  const std::size_t size = std::size_t(64) << 20;
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"carriage returns", std::string(size, '\r')},
      {"line feeds", std::string(size, '\n')},
      {"LF CR pairs", [&] {
         std::string t;
         for (std::size_t i = 0; i < size / 2; ++i) t += "\n\r";
         return t;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Arena arena;
    const Yaml_Element* root = loadYaml("", c.text, arena);
    ASSERT_TRUE(root->isScalar());
    EXPECT_EQ(root->getText(), "");
  }
}

TEST(HugeInputs, AHundredMegabyteScalarIsAViewOfTheText) {
  const std::size_t size = std::size_t(100) << 20;
  std::string text = "big: ";
  text.append(size, 'x');
  text += "\r\nafter: |\n  ";
  text.append(size, 'y');
  text += "\n";
  Arena arena;
  const Yaml_Element* root = loadYaml("", text, arena);
  const std::string_view big = root->get("big")->getText();
  EXPECT_EQ(big.data(), text.data() + 5);
  EXPECT_EQ(big.size(), size);
  const std::string_view literal = root->get("after")->getText();
  EXPECT_EQ(literal.size(), size + 3);  // its indentation and line break included
  EXPECT_EQ(literal.substr(0, 3), "  y");
}

}  // namespace
}  // namespace kesp
