// SPDX-License-Identifier: MIT
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "driver/input.h"
#include "yaml/error.h"

namespace kesp {
namespace {

// What reading the file reports: "" when it reads, else the reason after
// "NAME: ".
std::string readFailure(const std::string& name) {
  try {
    readWholeFile(name);
    return "";
  } catch (const FileException& e) {
    return e.getMessage().substr(name.size() + 2);
  }
}

// fileIsMissing decides whether kesp takes "--help" as its option, so it
// must say "missing" exactly where reading says "file not found".
TEST(FileIsMissing, AgreesWithWhatReadingReports) {
  char folder[] = "/tmp/kesp-missing-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string dir = folder;
  const std::string file = dir + "/file", link = dir + "/link", sub = dir + "/sub";
  std::FILE* out = std::fopen(file.c_str(), "w");
  ASSERT_NE(out, nullptr);
  std::fclose(out);
  ASSERT_EQ(::symlink("nowhere", link.c_str()), 0);
  ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);

  struct Case {
    std::string name;
    bool missing;
  };
  const Case cases[] = {
      {dir + "/none", true},        // no such file
      {link, true},                 // a link to nothing: opening it finds nothing
      {file, false},                // a file, even an empty one
      {sub, false},                 // a folder: reading fails, but not as not found
      {file + "/inner", false},     // a file taken as a folder: "path not found"
      {dir + "/none/inner", true},  // a folder on the way that is not there
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fileIsMissing(c.name), c.missing) << c.name;
    EXPECT_EQ(readFailure(c.name) == "file not found", c.missing)
        << c.name << ": " << readFailure(c.name);
  }

  ::unlink(link.c_str());
  ::unlink(file.c_str());
  ::rmdir(sub.c_str());
  ::rmdir(folder);
}

}  // namespace
}  // namespace kesp
