// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "driver/input.h"
#include "yaml/error.h"

namespace kesp {
namespace {

TEST(SourceFileNames, AreTheNamesReadSourceFileTriesEachOnce) {
  struct Case {
    const char* name;
    std::vector<std::string> tried;
  };
  const Case cases[] = {
      {"data.yaml", {"data.yaml", "data.yml"}},
      {"data", {"data", "data.yaml", "data.yml"}},
      {"data.", {"data.", "data.yaml", "data.yml"}},
      {"data.yml", {"data.yml"}},
      {"data.json", {"data.json", "data.yml"}},
      // '/' does not end the search for an extension, as kesp reads names.
      {"conf.d/data", {"conf.d/data", "conf.yml"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sourceFileNames(c.name), c.tried) << c.name;
  }
}

class ReadSourceFileNamingAll : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/kesp-names-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    for (const char* name : {"/data.yml", "/data.yaml"}) std::remove((dir_ + name).c_str());
    ::rmdir(dir_.c_str());
  }
  std::string dir_;
};

TEST_F(ReadSourceFileNamingAll, NamesEveryFileTriedWhenNoneCanBeRead) {
  std::string name = dir_ + "/data";
  try {
    readSourceFileNamingAll(name);
    ADD_FAILURE() << "read a file that does not exist";
  } catch (const FileException& e) {
    EXPECT_EQ(e.getMessage(),
              dir_ + "/data, " + dir_ + "/data.yaml, " + dir_ + "/data.yml: file not found");
  }
}

TEST_F(ReadSourceFileNamingAll, ReadsTheFileKespWouldRead) {
  std::ofstream(dir_ + "/data.yml") << "a: 1\n";
  std::string name = dir_ + "/data.yaml";
  std::string kespName = name;
  EXPECT_EQ(readSourceFileNamingAll(name), "a: 1\n");
  EXPECT_EQ(readSourceFile(kespName), "a: 1\n");
  EXPECT_EQ(name, kespName);
}

}  // namespace
}  // namespace kesp
