// SPDX-License-Identifier: MIT
// What a document is and what it is checked with: its kind by header and
// name, the sources kesp's default-transform rule pairs with a transform,
// the comment that names another, and incremental edits of open texts.
#include "lsp/documents.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kesp::lsp {
namespace {

TEST(Documents, KindByHeaderThenByName) {
  struct Case {
    const char* name;
    const char* text;
    DocumentKind kind;
  };
  const Case cases[] = {
      {"/a/p.yaml", "--- !VOLP\nmain:\n", DocumentKind::Program},
      {"/a/p.kes", "--- !VOLP\r\nmain:\n", DocumentKind::Program},
      {"/a/t.txt", "--- !KESP\n", DocumentKind::Transform},
      {"/a/t.kes", "", DocumentKind::Transform},
      {"/a/t.kes", "name: x\n", DocumentKind::Transform},
      {"/a/s.yaml", "# --- !VOLP\n", DocumentKind::Source},
      {"/a/s.yml", "--- !SITE\n", DocumentKind::Source},
      {"untitled:Untitled-1", "", DocumentKind::Source},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kindOf(c.name, c.text), c.kind) << c.name << ": " << c.text;
  }
}

TEST(Documents, SourcesPairedWithATransform) {
  struct Case {
    const char* transform;
    std::vector<std::string> sources;
  };
  const Case cases[] = {
      {"/a/levels.kes", {"/a/levels.yaml", "/a/levels.yml", "/a/levels"}},
      // "a.b" is kesp's source for a.kes, not for a.b.kes.
      {"/a/a.b.kes", {"/a/a.b.yaml", "/a/a.b.yml"}},
      {"/a/t.txt", {}},
      {"/a/.kes", {"/a/.yaml", "/a/.yml"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sourceCandidates(c.transform), c.sources) << c.transform;
  }
}

TEST(Documents, TheCommentThatNamesTheSource) {
  struct Case {
    const char* text;
    const char* named;
  };
  const Case cases[] = {
      {"--- !KESP\n# kesp-source: data/r.yaml\nkes-head: x\n", "data/r.yaml"},
      {"--- !KESP\r\n# Lists them.\r\n\r\n  # kesp-source:  r.yaml \r\n", "r.yaml"},
      // Only in the comments right after the header.
      {"--- !KESP\nkes-head: x\n# kesp-source: r.yaml\n", ""},
      {"# kesp-source: r.yaml\n--- !KESP\n", ""},
      {"--- !KESP\n# kesp-sources: r.yaml\n", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(namedSource(c.text), c.named) << c.text;
  }
}

TEST(Documents, ChangesApplyInOrderAtUtf16Positions) {
  Workspace workspace;
  workspace.open("file:///a/t.kes", "--- !KESP\nk\xC3\xA9y: \xF0\x9D\x84\x9E v\n", 1);
  const std::vector<Workspace::Change> changes = {
      // " v" after the 4-byte character, which takes characters 5 and 6.
      {TextRange{{1, 7}, {1, 9}}, " w"},
      {TextRange{{0, 4}, {0, 9}}, "!VOLP"},
      {std::nullopt, "--- !KESP\nwhole\n"},
      {TextRange{{1, 0}, {1, 5}}, "part"},
      // A range past the end is the end.
      {TextRange{{9, 0}, {9, 3}}, "end\n"},
  };
  const char* expected[] = {
      "--- !KESP\nk\xC3\xA9y: \xF0\x9D\x84\x9E w\n",
      "--- !VOLP\nk\xC3\xA9y: \xF0\x9D\x84\x9E w\n",
      "--- !KESP\nwhole\n",
      "--- !KESP\npart\n",
      "--- !KESP\npart\nend\n",
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    ASSERT_TRUE(workspace.change("file:///a/t.kes", {changes[i]}, std::int64_t(i + 2)));
    EXPECT_EQ(workspace.find("file:///a/t.kes")->text, expected[i]) << i;
  }
  EXPECT_EQ(workspace.find("file:///a/t.kes")->version, 6);
  EXPECT_FALSE(workspace.change("file:///a/other.kes", {changes[0]}, 1));
}

}  // namespace
}  // namespace kesp::lsp
