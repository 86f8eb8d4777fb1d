// SPDX-License-Identifier: MIT
// Writes one workload of bench/shapes to standard output:
//   kesp_bench_shape NAME N [M]
// NAME is one of: keys-source keys-kes (N keys), wide-body (N methods),
// many-calls (N "@" keys), alternating (depth N, M methods a body),
// burst (depth N, M calls), nested-source (depth N), burst-kes (M calls).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "workloads.h"

int main(int argc, char** argv) {
  using namespace kesp::bench;
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: kesp_bench_shape NAME N [M]\n");
    return 2;
  }
  const std::string_view name = argv[1];
  const std::size_t n = std::strtoull(argv[2], nullptr, 10);
  const std::size_t m = argc == 4 ? std::strtoull(argv[3], nullptr, 10) : 0;
  std::string text;
  if (name == "keys-source") text = manyKeysSourceYaml(n);
  else if (name == "keys-kes") text = manyKeysKes(n);
  else if (name == "wide-body") text = wideBodyVolp(n);
  else if (name == "many-calls") text = manyCallsVolp(n);
  else if (name == "alternating") text = alternatingVolp(n, m);
  else if (name == "burst") text = burstVolp(n, m);
  else if (name == "nested-source") text = nestedSourceYaml(n);
  else if (name == "burst-kes") text = burstKes(m ? m : n);
  else {
    std::fprintf(stderr, "kesp_bench_shape: unknown workload %s\n", argv[1]);
    return 2;
  }
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
}
