// SPDX-License-Identifier: MIT
// KeyTable against a plain restatement of its structure: ten buckets of
// unbalanced search trees, new entries attached below the last node
// visited, iteration node, higher subtree, lower subtree. Runs of keys with
// rising or falling hashes build the long chains for which the table
// changes how it searches; the order it iterates must not change.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "yaml/key_table.h"

namespace kesp::fuzz {
namespace {

std::uint32_t hashOf(std::string_view key) {
  const auto* p = reinterpret_cast<const unsigned char*>(key.data());
  std::size_t n = key.size();
  std::uint32_t h = 0;
  for (; n >= 4; p += 4, n -= 4) h = h * 9 + (p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24);
  if (n == 1) h = h * 9 + p[0];
  if (n == 2) h = h * 9 + p[0] + 256u * p[1];
  if (n == 3) h = h * 9 + 256u * p[0] + 65536u * p[1] + p[2];
  return h;
}

int order(std::string_view a, std::string_view b) {
  const auto c = static_cast<std::int32_t>(hashOf(a) - hashOf(b));
  if (c != 0) return c < 0 ? -1 : 1;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

class Model {
 public:
  void assign(const std::string& key, int value) {
    int* link = &roots_[hashOf(key) % 10];
    while (*link >= 0) {
      Node& n = nodes_[std::size_t(*link)];
      const int c = order(key, n.key);
      if (c == 0) {
        n.value = value;
        return;
      }
      link = c < 0 ? &n.lower : &n.higher;
    }
    *link = int(nodes_.size());  // before the push: link may point into nodes_
    nodes_.push_back({key, value});
  }
  const int* find(std::string_view key) const {
    for (int i = roots_[hashOf(key) % 10]; i >= 0;) {
      const Node& n = nodes_[std::size_t(i)];
      const int c = order(key, n.key);
      if (c == 0) return &n.value;
      i = c < 0 ? n.lower : n.higher;
    }
    return nullptr;
  }
  std::vector<std::pair<std::string_view, int>> inOrder() const {
    std::vector<std::pair<std::string_view, int>> out;
    std::vector<int> pending;
    for (int root : roots_) {
      if (root >= 0) pending.push_back(root);
      while (!pending.empty()) {
        const Node& n = nodes_[std::size_t(pending.back())];
        pending.pop_back();
        out.emplace_back(n.key, n.value);
        if (n.lower >= 0) pending.push_back(n.lower);
        if (n.higher >= 0) pending.push_back(n.higher);  // visited before the lower
      }
    }
    return out;
  }
  std::size_t count() const { return nodes_.size(); }

 private:
  struct Node {
    std::string key;
    int value;
    int lower = -1;
    int higher = -1;
  };
  std::vector<Node> nodes_;
  int roots_[10] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

}  // namespace
}  // namespace kesp::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kesp;
  using namespace kesp::fuzz;
  std::size_t at = 0;
  const auto byte = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
  const auto text = [&](std::size_t max) {
    std::size_t n = byte() % (max + 1);
    if (n > size - at) n = size - at;
    std::string t(reinterpret_cast<const char*>(data + at), n);
    at += n;
    return t;
  };
  // Keys live as long as the table: the table keeps views of them.
  std::vector<std::unique_ptr<std::string>> keys;
  const auto keep = [&](std::string key) -> std::string_view {
    keys.push_back(std::make_unique<std::string>(std::move(key)));
    return *keys.back();
  };

  KeyTable<int> table;
  Model model;
  int value = 0;
  const auto check = [&] {
    const auto expected = model.inOrder();
    std::size_t i = 0;
    FUZZ_CHECK(table.count() == model.count());
    table.forEach([&](std::string_view key, const int& v) {
      FUZZ_CHECK(i < expected.size());
      FUZZ_CHECK(key == expected[i].first && v == expected[i].second);
      ++i;
      return true;
    });
    FUZZ_CHECK(i == expected.size());
  };
  while (at < size) {
    switch (byte() % 4) {
      case 0: {
        const std::string_view key = keep(text(6));
        table.assign(key, ++value);
        model.assign(std::string(key), value);
        break;
      }
      case 1: {
        const std::string key = text(6);
        const int* expected = model.find(key);
        const int* actual = table.find(key);
        FUZZ_CHECK((expected == nullptr) == (actual == nullptr));
        if (expected) FUZZ_CHECK(*expected == *actual);
        break;
      }
      case 2: {
        // A run of four-byte keys whose words, and so hashes, step evenly up
        // or down: a multiple of ten keeps them in one bucket.
        std::uint32_t word = 0;
        for (int i = 0; i < 4; ++i) word = word << 8 | byte();
        const std::uint8_t s = byte();
        const std::int32_t step = (s & 0x80 ? -1 : 1) * std::int32_t(s & 0x7F) * (s & 1 ? 1 : 10);
        const int count = byte() % 160;
        for (int i = 0; i < count; ++i) {
          char bytes[4];
          const std::uint32_t w = word + std::uint32_t(std::int64_t(step) * i);
          std::memcpy(bytes, &w, 4);
          const std::string_view key = keep(std::string(bytes, 4));
          table.assign(key, ++value);
          model.assign(std::string(key), value);
        }
        break;
      }
      case 3: check(); break;
    }
  }
  check();
  return 0;
}
