// SPDX-License-Identifier: MIT
// Document loading: drives a Yaml_Reader over one text and builds the tree
// with an explicit stack, so a deeply nested document costs heap memory,
// never call stack.
#include "yaml/load.h"

#include <cstddef>
#include <memory_resource>
#include <span>
#include <string_view>
#include <vector>

#include "yaml/error.h"
#include "yaml/reader.h"
#include "yaml/token.h"

namespace kesp {
namespace {

// A hash or list whose EndBlock has not been read yet.
struct OpenBlock {
  std::string_view key;  // under which the finished block goes into its parent
  std::size_t first;     // where its entries start in the shared scratch arrays
  bool isHash;
};

// The finished children of every open block, innermost block's last. Keys
// and nodes are kept side by side in two arrays so that a closing block hands
// its slice to the arena in one copy.
struct Scratch {
  // A big document keeps many children open at once (every item of a long
  // root list); the arena's chunk source gives such arrays huge pages.
  std::pmr::vector<std::string_view> keys{arenaChunkResource()};
  std::pmr::vector<const Yaml_Element*> nodes{arenaChunkResource()};

  void add(std::string_view key, const Yaml_Element* node) {
    keys.push_back(key);
    nodes.push_back(node);
  }
  void truncate(std::size_t first) {
    keys.resize(first);
    nodes.resize(first);
  }
};

const Yaml_Element* closeBlock(const OpenBlock& block, const Scratch& scratch, Arena& arena) {
  const std::size_t n = scratch.nodes.size() - block.first;
  if (!block.isHash) {
    return arena.make<Yaml_List>(
        arena.copyArray(Yaml_Items(scratch.nodes.data() + block.first, n)));
  }
  const Yaml_Keys keys = arena.copyArray(Yaml_Keys(scratch.keys.data() + block.first, n));
  const Yaml_Items values = arena.copyArray(Yaml_Items(scratch.nodes.data() + block.first, n));
  return arena.make<Yaml_Hash>(keys, values, arena.resource());
}

}  // namespace

const Yaml_Element* loadYaml(std::string_view expectedTag, std::string_view text, Arena& arena) {
  Yaml_Reader reader(expectedTag, text);  // released by its destructor on every path
  std::vector<OpenBlock> open;
  Scratch scratch;

  for (;;) {
    const Yaml_Token& token = reader.getToken();
    std::string_view key = token.key;  // a view into text: stays valid past next()
    const Yaml_Element* node = nullptr;
    switch (token.kind) {
      case BeginHash:
      case BeginList:
        open.push_back({key, scratch.nodes.size(), token.kind == BeginHash});
        reader.next();
        continue;
      case Scalar:
        node = token.plain ? arena.make<Yaml_PlainScalar>(token.value)
                           : arena.make<Yaml_Scalar>(token.value);
        reader.next();
        break;
      case EndBlock: {
        if (open.empty()) throwInternal("loadYaml: EndBlock outside any hash or list");
        const OpenBlock block = open.back();
        open.pop_back();
        reader.next();
        node = closeBlock(block, scratch, arena);
        scratch.truncate(block.first);
        key = block.key;
        break;
      }
      default:
        throwInternal("loadYaml: the reader ended where a node begins");
    }
    if (open.empty()) return node;
    scratch.add(key, node);
  }
}

}  // namespace kesp
