// SPDX-License-Identifier: MIT
// The loader: it succeeds exactly when the token stream reads to its end,
// and the tree it builds is that stream: kinds, keys in document order,
// texts as written, later children of repeated keys, and the node
// operations answer by kind (wrong-kind calls fail with an internal error);
// and so is the tree whose hashes share their keys.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "yaml/arena.h"
#include "yaml/element.h"
#include "yaml/load.h"
#include "yaml/scanner.h"

namespace kesp::fuzz {
namespace {

struct Seen {
  Yaml_TokenKind kind;
  std::string_view key;
  std::string_view value;
  std::size_t after = 0;  // index of the token after this element
};

bool scanAll(std::string_view text, std::vector<Seen>& tokens) {
  Yaml_Scanner s;
  bool ok = scannerInit(s, text);
  std::vector<std::size_t> open;
  while (ok) {
    const std::size_t index = tokens.size();
    tokens.push_back({s.token.kind, s.token.key, s.token.value, index + 1});
    if (s.token.kind == BeginHash || s.token.kind == BeginList) open.push_back(index);
    if (s.token.kind == EndBlock) {
      tokens[open.back()].after = index + 1;
      open.pop_back();
    }
    if (s.token.kind == End) break;
    ok = scannerNext(s);
  }
  scannerRelease(s);
  return ok;
}

template <class Call>
void expectInternal(Call&& call) {
  try {
    call();
  } catch (const InternalError&) {
    return;
  }
  FUZZ_CHECK(!"a wrong-kind node operation did not fail");
}

void checkNode(const Yaml_Element* node, std::string_view text) {
  FUZZ_CHECK(node != nullptr);
  FUZZ_CHECK(int(node->isHash()) + int(node->isList()) + int(node->isScalar()) == 1);
  if (node->isScalar()) {
    FUZZ_CHECK(within(node->getText(), text.data(), text.size()));
    FUZZ_CHECK(node->getString().size() <= node->getText().size());
    (void)node->getInt();
    (void)node->getFloat();
    (void)node->getBool();
    expectInternal([&] { (void)node->getItems(); });
    expectInternal([&] { (void)node->get("a"); });
    return;
  }
  expectInternal([&] { (void)node->getText(); });
  expectInternal([&] { (void)node->getInt(); });
  if (node->isList()) {
    const Yaml_Items items = node->getItems();
    if (!items.empty()) FUZZ_CHECK(node->at(0) == items[0]);
    expectInternal([&] { (void)node->at(-1); });
    expectInternal([&] { (void)node->at(static_cast<std::int32_t>(items.size())); });
    expectInternal([&] { (void)node->getMap(); });
    return;
  }
  const auto* hash = static_cast<const Yaml_Hash*>(node);
  const Yaml_Table& table = hash->getMap();
  FUZZ_CHECK(table.count() <= hash->getKeys().size());
  FUZZ_CHECK(hash->keysComplete() == (table.count() == hash->getKeys().size()));
  std::size_t visited = 0;
  table.forEach([&](std::string_view key, const Yaml_Element* const& value) {
    ++visited;
    FUZZ_CHECK(value != nullptr);
    FUZZ_CHECK(hash->get(key) == value);
    return true;
  });
  FUZZ_CHECK(visited == table.count());
  expectInternal([&] { (void)node->getItems(); });
}

// Whether keys[i] occurs again later in keys: then the table holds a later
// child and this occurrence's element is not in the tree.
bool repeatedLater(Yaml_Keys keys, std::size_t i) {
  for (std::size_t j = i + 1; j < keys.size(); ++j) {
    if (keys[j] == keys[i]) return true;
  }
  return false;
}

// Compares the tree with the token stream, without recursion.
void compare(const Yaml_Element* root, const std::vector<Seen>& tokens, std::string_view text) {
  struct Frame {
    const Yaml_Element* node;
    std::size_t token;  // the node's first token
    std::size_t child = 0;
    std::size_t next = 0;  // token of the next child
  };
  std::vector<Frame> stack;
  const auto enter = [&](const Yaml_Element* node, std::size_t token) {
    checkNode(node, text);
    FUZZ_CHECK(token < tokens.size());
    const Seen& t = tokens[token];
    if (t.kind == Scalar) {
      FUZZ_CHECK(node->isScalar());
      FUZZ_CHECK(node->getText() == t.value);
      FUZZ_CHECK(node->getText().data() == t.value.data());  // a view, not a copy
      return;
    }
    FUZZ_CHECK(t.kind == BeginHash ? node->isHash() : (t.kind == BeginList && node->isList()));
    stack.push_back({node, token, 0, token + 1});
  };
  enter(root, 0);
  FUZZ_CHECK(tokens[tokens[0].after].kind == End);
  while (!stack.empty()) {
    Frame& f = stack.back();
    const Seen& t = tokens[f.next];
    if (t.kind == EndBlock) {
      const std::size_t children = f.node->isHash()
                                       ? static_cast<const Yaml_Hash*>(f.node)->getKeys().size()
                                       : f.node->getItems().size();
      FUZZ_CHECK(f.child == children);
      stack.pop_back();
      continue;
    }
    const std::size_t token = f.next;
    const std::size_t child = f.child++;
    f.next = tokens[token].after;
    if (f.node->isList()) {
      const Yaml_Items items = f.node->getItems();
      FUZZ_CHECK(child < items.size());
      enter(items[child], token);  // may reallocate the stack: f is not used after
      continue;
    }
    const Yaml_Keys keys = static_cast<const Yaml_Hash*>(f.node)->getKeys();
    FUZZ_CHECK(child < keys.size());
    FUZZ_CHECK(keys[child] == t.key);
    if (repeatedLater(keys, child)) continue;
    enter(f.node->get(keys[child]), token);
  }
}

}  // namespace
}  // namespace kesp::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kesp;
  using namespace kesp::fuzz;
  const std::string_view text = asText(data, size);
  std::vector<Seen> tokens;
  const bool scans = scanAll(text, tokens);
  Arena arena;
  const Yaml_Element* root = nullptr;
  onlyKespExceptions([&] {
    try {
      root = loadYaml("", text, arena);
    } catch (const Yaml_Error& e) {
      // The first token is read while the reader is built.
      FUZZ_CHECK(e.getMessage() == (tokens.empty() ? yaml_messages::kInitialization
                                                   : yaml_messages::kSyntax));
    }
  });
  FUZZ_CHECK((root != nullptr) == scans);
  if (root) compare(root, tokens, text);
  // The tree kesp itself loads, whose records share their keys: the same
  // stream, key bytes and all.
  if (root) {
    Arena sharedArena;
    const Yaml_Element* shared = nullptr;
    onlyKespExceptions([&] { shared = loadYaml("", text, sharedArena, {.shareKeys = true}); });
    FUZZ_CHECK(shared != nullptr);
    compare(shared, tokens, text);
  }
  return 0;
}
