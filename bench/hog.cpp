// SPDX-License-Identifier: MIT
// A memory-hungry process for bench/busy_machine: writes every page of N MiB
// (default 500) and exits, so that the next process finds the kernel's free
// memory as it is left after a big compiler or a fuzzer has run.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>

int main(int argc, char** argv) {
  const long mib = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 500;
  if (mib <= 0) {
    std::fputs("usage: kesp_bench_hog [MIB]\n", stderr);
    return 2;
  }
  const std::size_t bytes = std::size_t(mib) << 20;
  std::unique_ptr<char[]> block(new char[bytes]);
  // Through a volatile pointer, so that no compiler drops the writes.
  volatile char* page = block.get();
  for (std::size_t i = 0; i < bytes; i += 4096) page[i] = char(i >> 12);
  return 0;
}
