// SPDX-License-Identifier: MIT
// Micro-benchmarks of the hot paths: scanning, loading, unquoting, the key
// table and a method call of the language. Run: kesp_micro (Google
// Benchmark's own flags apply, e.g. --benchmark_filter=Load).
#include <benchmark/benchmark.h>

#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

#include "runner/runner.h"
#include "workloads.h"
#include "yaml/arena.h"
#include "yaml/key_table.h"
#include "yaml/load.h"
#include "yaml/scalar.h"
#include "yaml/scanner.h"

namespace {

using namespace kesp;

// Built on the first call and kept, so the scanner and load benchmarks read the same bytes. Both
// call it before their timed loop starts.
const std::string& records() {
  static const std::string text = bench::recordsYaml(10000);
  return text;
}

void BM_Scanner(benchmark::State& state) {
  const std::string& text = records();
  for (auto _ : state) {
    Yaml_Scanner s;
    std::size_t tokens = 0;
    // scannerInit already leaves a token in s.token, which is why the loop tests the kind before
    // it asks for the next one. The End token is not counted. A false result also leaves the loop,
    // so the release below runs on either path.
    bool ok = scannerInit(s, text);
    while (ok && s.token.kind != End) {
      ++tokens;
      ok = scannerNext(s);
    }
    scannerRelease(s);
    benchmark::DoNotOptimize(tokens);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Scanner);

void loadBenchmark(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    // A new arena for each iteration keeps one load from building on the memory of the last. Its
    // construction and destruction are therefore part of the measured time.
    Arena arena;
    benchmark::DoNotOptimize(loadYaml("", text, arena));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_LoadRecords(benchmark::State& state) { loadBenchmark(state, records()); }
BENCHMARK(BM_LoadRecords);

void BM_LoadWide(benchmark::State& state) {
  // Google Benchmark may call this function several times while it settles on an iteration count;
  // the static keeps it from generating the text again each time.
  static const std::string text = bench::wideYaml(10000);
  loadBenchmark(state, text);
}
BENCHMARK(BM_LoadWide);

void BM_LoadDeepCompact(benchmark::State& state) {
  static const std::string text = bench::deepCompactYaml(10000);
  loadBenchmark(state, text);
}
BENCHMARK(BM_LoadDeepCompact);

void BM_UnquoteScalar(benchmark::State& state, std::string_view text) {
  for (auto _ : state) benchmark::DoNotOptimize(unquoteScalar(text));
}
BENCHMARK_CAPTURE(BM_UnquoteScalar, plain, std::string_view("Springfield Gardens"));
BENCHMARK_CAPTURE(BM_UnquoteScalar, single, std::string_view("'Springfield Gardens'"));
// After the C++ compiler has read the literal, the scalar still holds backslashes: the text is
// "tab\there\x41 \n end" with its double quotes, so three escapes are left to decode.
BENCHMARK_CAPTURE(BM_UnquoteScalar, escapes, std::string_view("\"tab\\there\\x41 \\n end\""));

std::vector<std::string> shuffledKeys(std::size_t n) {
  std::vector<std::string> keys;
  keys.reserve(n);
  // Adding 1000000 gives every number seven digits for i below 9000000, so the keys have equal
  // length and sort as text in the order of their numbers.
  for (std::size_t i = 0; i < n; ++i) keys.push_back("field_" + std::to_string(1000000 + i));
  // A fixed multiplicative shuffle: random enough for the trees, the same every run.
  for (std::size_t i = n; i > 1; --i) std::swap(keys[i - 1], keys[(i * 2654435761u) % i]);
  return keys;
}

void BM_KeyTableAssign(benchmark::State& state) {
  const std::vector<std::string> keys = shuffledKeys(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    // Pool and table are made anew, so each iteration fills an empty table. A monotonic pool gives
    // memory back only when it is destroyed; declared first, it is destroyed last and outlives the
    // table that uses it.
    std::pmr::monotonic_buffer_resource pool;
    KeyTable<int> table(&pool);
    int v = 0;
    for (const std::string& k : keys) table.assign(k, v++);
    benchmark::DoNotOptimize(table.count());
  }
  // One item is one key, so the reported rate can be compared between table sizes.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keys.size()));
}
BENCHMARK(BM_KeyTableAssign)->Arg(8)->Arg(1000)->Arg(100000);

void BM_KeyTableFind(benchmark::State& state) {
  const std::vector<std::string> keys = shuffledKeys(static_cast<std::size_t>(state.range(0)));
  std::pmr::monotonic_buffer_resource pool;
  KeyTable<int> table(&pool);
  // Filled once, outside the timed loop, so only the lookups are measured.
  for (const std::string& k : keys) table.assign(k, 1);
  for (auto _ : state) {
    int sum = 0;
    // The result is dereferenced without a test because the same keys were all assigned above.
    // Adding up the values gives the lookups a result that has to be kept.
    for (const std::string& k : keys) sum += *table.find(k);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keys.size()));
}
BENCHMARK(BM_KeyTableFind)->Arg(8)->Arg(1000)->Arg(100000);

void BM_KeyTableForEach(benchmark::State& state) {
  const std::vector<std::string> keys = shuffledKeys(static_cast<std::size_t>(state.range(0)));
  std::pmr::monotonic_buffer_resource pool;
  KeyTable<int> table(&pool);
  for (const std::string& k : keys) table.assign(k, 1);
  for (auto _ : state) {
    int sum = 0;
    table.forEach([&](std::string_view, int v) {
      sum += v;
      return true;
    });
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keys.size()));
}
BENCHMARK(BM_KeyTableForEach)->Arg(3)->Arg(1000);

// One call of a document method with one evaluated argument, made through
// callMethod so that every iteration is one full call.
void BM_MethodCall(benchmark::State& state) {
  // main calls twice with n set to 20, and twice adds n to itself, giving 40. Nothing is printed.
  static const std::string text =
      "--- !VOLP\n"
      "main:\n"
      "  @twice:\n"
      "    n: 20\n"
      "twice:\n"
      "  @add:\n"
      "    lhs: @n\n"
      "    rhs: @n\n";
  Arena arena;
  const Yaml_Element* root = loadYaml("VOLP", text, arena);
  // One runner serves all iterations, so its set-up is not timed. It is declared after the arena
  // and so destroyed before it, while the tree it was given still exists.
  YamlLangRunner runner(nullptr, root);
  runner.setOutput([](std::string_view) {});
  for (auto _ : state) benchmark::DoNotOptimize(runner.callMethod("@main"));
}
BENCHMARK(BM_MethodCall);

// The counting program: a recursive call, print, if, nequal and add per step.
void BM_CountProgram(benchmark::State& state) {
  const std::string text = bench::countVolp(static_cast<std::size_t>(state.range(0)));
  Arena arena;
  const Yaml_Element* root = loadYaml("VOLP", text, arena);
  for (auto _ : state) {
    // Unlike in BM_MethodCall, each iteration makes its own runner, so the set-up is timed along
    // with the program.
    YamlLangRunner runner(nullptr, root);
    std::size_t bytes = 0;
    runner.setOutput([&bytes](std::string_view line) { bytes += line.size(); });
    runner.callMethod("@main");
    benchmark::DoNotOptimize(bytes);
  }
  // The program counts from 1 to the argument, so an item is one step of the recursion: 1000 an
  // iteration.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CountProgram)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
