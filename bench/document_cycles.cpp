// SPDX-License-Identifier: MIT
// Loads and drops the same small document COUNT times, to show whether
// memory stays flat:
//   kesp_document_cycles COUNT document  each a Document, freed when dropped
//   kesp_document_cycles COUNT tree      each a tree by loadYaml into the
//                                        run's arena, kept until the end
// Prints the resident memory after a tenth of the cycles and at the end;
// measure the peak with /usr/bin/time -f "%e s %M KB".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <kesp/yaml.h>

namespace {

// Resident memory in KiB from /proc, 0 where there is none.
long residentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  if (!(statm >> pages >> resident)) return 0;
  return resident * 4;
}

// A settings file of about 4 KiB: 100 keys, each with a list of two.
std::string sampleText() {
  std::string text = "--- !CONF\n";
  for (int i = 0; i < 100; ++i) {
    const std::string n = std::to_string(i);
    text += "key" + n + ":\n  - item " + n + "\n  - 'quoted " + n + "'\n";
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const long count = argc == 3 ? std::atol(argv[1]) : 0;
  const bool tree = argc == 3 && std::strcmp(argv[2], "tree") == 0;
  if (count <= 0 || (!tree && std::strcmp(argv[2], "document") != 0)) {
    std::fputs("usage: kesp_document_cycles COUNT document|tree\n", stderr);
    return 2;
  }
  const std::string text = sampleText();
  long early = 0;
  std::size_t entries = 0;
  for (long i = 0; i < count; ++i) {
    if (tree) {
      entries += kesp::yaml::Node(kesp::loadYaml("CONF", text)).size();
    } else {
      const kesp::yaml::Document doc = kesp::yaml::Document::load(text, "CONF");
      entries += doc.root().size();
    }
    if (i + 1 == count / 10) early = residentKiB();
  }
  std::printf("%ld %s cycles, %zu entries: resident %ld KiB after a tenth, %ld KiB at the end\n",
              count, tree ? "tree" : "document", entries, early, residentKiB());
  return entries == std::size_t(count) * 100 ? 0 : 1;
}
