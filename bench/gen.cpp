// SPDX-License-Identifier: MIT
// Writes the benchmark workloads into a directory: kesp_bench_gen DIR.
// Each workload comes at several sizes so that bench/run can show how the
// cost grows with the input.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "workloads.h"

namespace {

// A failure ends the whole program with status 1, so no later workload is written after a bad one.
// Empty text passes, since zero bytes written equals a size of zero.
void write(const std::filesystem::path& dir, const std::string& name, const std::string& text) {
  const std::filesystem::path file = dir / name;
  std::FILE* f = std::fopen(file.c_str(), "wb");
  // The tests run left to right and stop at the first failure, so a null handle is never written
  // to or closed. The result of fclose counts too: stdio buffers its output, and a full disk may
  // show only when the last bytes are flushed.
  if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "kesp_bench_gen: cannot write %s\n", file.c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kesp::bench;
  if (argc != 2) {
    std::fprintf(stderr, "usage: kesp_bench_gen DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  // A directory that already exists is accepted, so the generator can be run again; opening with
  // "wb" then replaces each file's old content.
  std::filesystem::create_directories(dir);

  for (std::size_t n : {12500, 50000, 100000, 200000}) {
    write(dir, "records-" + std::to_string(n) + ".yaml", recordsYaml(n));
  }
  // The same 200000 records as records-200000.yaml, because both builders draw from one fixed
  // seed.
  write(dir, "records-200000.xml", recordsXml(200000));
  for (std::size_t n : {25000, 50000, 100000}) {
    write(dir, "wide-" + std::to_string(n) + ".yaml", wideYaml(n));
  }
  // Indentation makes this text grow with the square of the depth: 10000 levels take about 50 MB.
  // The compact form below costs three bytes a level, so a million levels fit in 3 MB.
  for (std::size_t n : {2500, 5000, 10000}) {
    write(dir, "deep-indent-" + std::to_string(n) + ".yaml", deepIndentYaml(n));
  }
  write(dir, "deep-10000.xml", deepXml(10000));
  for (std::size_t n : {10000, 100000, 1000000}) {
    write(dir, "deep-compact-" + std::to_string(n) + ".yaml", deepCompactYaml(n));
  }
  write(dir, "lines.kes", linesKes());
  write(dir, "code.kes", codeKes());
  write(dir, "skip.kes", skipKes());
  write(dir, "wide-100000.kes", wideKes(100000));
  write(dir, "wide-100000-skip.kes", wideSkipKes(100000));
  write(dir, "lines.xsl", linesXsl());
  write(dir, "deep.kes", deepKes());
  write(dir, "deep.xsl", deepXsl());
  // Here n is part of the program text, so each size needs a file of its own; the Python, Tcl,
  // Perl and Lua programs take it as an argument.
  for (std::size_t n : {10000, 100000, 1000000}) {
    write(dir, "count-" + std::to_string(n) + ".yaml", countVolp(n));
  }
  write(dir, "tree-18.yaml", treeVolp(18));
  write(dir, "count.py", countPython());
  write(dir, "count.tcl", countTcl());
  write(dir, "count.pl", countPerl());
  write(dir, "count.lua", countLua());
  write(dir, "runaway-call.yaml", runawayCallVolp());
  write(dir, "runaway-then-hash.yaml", runawayThenHashVolp());
  write(dir, "runaway-nested.yaml", runawayNestedVolp());
  write(dir, "small.yaml", smallYaml());
  write(dir, "small.kes", smallKes());
  return 0;
}
