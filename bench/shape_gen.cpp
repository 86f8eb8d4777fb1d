// SPDX-License-Identifier: MIT
// Writes one workload of bench/shapes to standard output:
//   kesp_bench_shape NAME N [M]
// NAME is one of: keys-source keys-kes (N keys), wide-body (N methods),
// many-calls (N "@" keys), alternating (depth N, M methods a body),
// burst (depth N, M calls), nested-source (depth N), burst-kes (M calls),
// definers (N methods, lookups M calls down); for kesp-check beside kesp:
// walk-kes (a transform down to the scalars of any source), repeat-source
// (N keys, the first again near the end), per-key-kes (walks a hash key by
// key), long-keys-source (N keys of 60 bytes), unmatched-kes (per-key
// with an entry no key of those matches).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "workloads.h"

namespace {

// A recursion through `count` methods, each a body of its own: the first
// half define x, the second half look x up from deeper and deeper, past
// every body of the first half; with `helpers`, each of those lookups is
// made that many calls down a chain of helpers.
std::string definersVolp(std::size_t count, std::size_t helpers) {
  std::string out = "--- !VOLP\nmain:\n  @m1:\n";
  const std::string lookup = helpers ? "@h1:" : "@x:";
  for (std::size_t i = 1; i <= count; ++i) {
    const std::string id = std::to_string(i);
    out += "m" + id + ":\n";
    if (i <= count / 2) out += "  x: 1\n";
    else out += "  y" + id + ": 1\n";
    if (i == count) {
      out += "  @print:\n    msg: done\n";
    } else {
      out += "  @m" + std::to_string(i + 1) + ":\n";
      if (i > count / 2) out += "    v:\n      " + lookup + "\n";
    }
  }
  for (std::size_t j = 1; j <= helpers; ++j) {
    const std::string id = std::to_string(j);
    out += "h" + id + ":\n  z" + id + ": 1\n";
    out += j < helpers ? "  @h" + std::to_string(j + 1) + ":\n" : "  @x:\n";
  }
  return out;
}

// A transform that walks any nesting of hashes down to its scalars.
std::string walkKes() {
  return "--- !KESP\nkes-any-hash:\n  kes-item:\n    kes-scalar:\n      - @kes-value:\n";
}

// One hash of `count` keys whose first key comes again three keys before
// the end.
std::string repeatSourceYaml(std::size_t count) {
  std::string out;
  out.reserve(count * 24);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t key = i + 3 == count ? 0 : i;
    out += "key_" + std::to_string(1000000 + key) + ": value\n";
  }
  return out;
}

std::string perKeyKes() { return "--- !KESP\nkes-hash:\n  kes-item:\n    - @kes-key:\n"; }

// One hash of `count` keys of 60 bytes each.
std::string longKeysSourceYaml(std::size_t count) {
  std::string out;
  out.reserve(count * 70);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string number = std::to_string(1000000000 + i);
    out += "a_rather_long_generated_field_name_of_sixty_bytes_" + number + ": v\n";
  }
  return out;
}

// The entry is as long as those keys and shares their beginning, but is
// three edits from each: it is compared with each of them all the way and
// gets no suggestion.
std::string unmatchedKes() {
  return "--- !KESP\nkes-hash:\n  a_rather_long_generated_field_name_of_sixty_bytes_xyz0000000:\n"
         "    - x\n  kes-item:\n    - @kes-key:\n";
}

}  // namespace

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
  else if (name == "definers") text = definersVolp(n, m);
  else if (name == "walk-kes") text = walkKes();
  else if (name == "repeat-source") text = repeatSourceYaml(n);
  else if (name == "per-key-kes") text = perKeyKes();
  else if (name == "long-keys-source") text = longKeysSourceYaml(n);
  else if (name == "unmatched-kes") text = unmatchedKes();
  else {
    std::fprintf(stderr, "kesp_bench_shape: unknown workload %s\n", argv[1]);
    return 2;
  }
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
}
