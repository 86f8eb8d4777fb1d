// SPDX-License-Identifier: MIT
// Document loading: drives a Yaml_Reader over one text and builds the tree
// with an explicit stack, so a deeply nested document costs heap memory,
// never call stack.
#include "yaml/load.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory_resource>
#include <new>
#include <span>
#include <string_view>
#include <vector>

#include "yaml/bytes.h"
#include "yaml/entry_run.h"
#include "yaml/error.h"
#include "yaml/reader.h"
#include "yaml/record_buffer.h"
#include "yaml/token.h"

namespace kesp {
namespace {

// A hash or list whose EndBlock has not been read yet: where its children
// start in the scratch arrays, and its kind in the top bit. Counts stay
// below 2^31, as the input's length does, which keeps a document nested a
// million deep to 8 bytes a level.
struct OpenBlock {
  static constexpr std::uint32_t kHash = std::uint32_t{1} << 31;

  std::uint32_t firstNode;
  std::uint32_t firstKeyAndKind;

  bool isHash() const { return firstKeyAndKind & kHash; }
  std::uint32_t firstKey() const { return firstKeyAndKind & ~kHash; }
};

// The finished children of every open block, innermost block's last, and
// the keys of those that stand in a hash (a list's are dropped at once). A
// closing block hands its slices to the arena in one copy each.
struct Scratch {
  // A big document keeps many children open at once (every item of a long
  // root list); the arena's chunk source gives such arrays huge pages.
  std::pmr::vector<std::string_view> keys{arenaChunkResource()};
  std::pmr::vector<const Yaml_Element*> nodes{arenaChunkResource()};
  std::pmr::vector<OpenBlock> open{arenaChunkResource()};
  // With shared keys: the keys of the hash made last at each depth, for
  // the shallow depths where records sit; deeper hashes copy theirs.
  static constexpr std::size_t kSharingDepths = 16;
  Yaml_Keys lastKeys[kSharingDepths];
};

bool sameKeys(Yaml_Keys a, Yaml_Keys b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!sameBytes(a[i], b[i])) return false;
  }
  return true;
}

// The hash of these keys and nodes; `depth`: open blocks around it.
[[gnu::always_inline]] inline const Yaml_Element* makeHash(Yaml_Keys keys, Yaml_Items nodes,
                                                           Scratch& scratch, std::size_t depth,
                                                           bool shareKeys, Arena& arena) {
  const std::size_t n = keys.size();
  if (!shareKeys || depth >= Scratch::kSharingDepths || n == 0) {
    return Yaml_Hash::make(arena, keys, nodes);
  }
  Yaml_Keys& last = scratch.lastKeys[depth];
  if (sameKeys(last, keys)) return Yaml_Hash::makeSharingKeys(arena, last, nodes);
  const Yaml_Hash* hash = Yaml_Hash::make(arena, keys, nodes);
  last = hash->getKeys();
  return hash;
}

// `depth`: open blocks around this one. In line at both of its callers:
// it runs once per hash or list.
[[gnu::always_inline]] inline const Yaml_Element* closeBlock(const OpenBlock& block,
                                                             Scratch& scratch, std::size_t depth,
                                                             bool shareKeys, Arena& arena) {
  const std::size_t n = scratch.nodes.size() - block.firstNode;
  const Yaml_Items nodes(scratch.nodes.data() + block.firstNode, n);
  if (!block.isHash()) return arena.make<Yaml_List>(arena.copyArray(nodes));
  const Yaml_Keys keys(scratch.keys.data() + block.firstKey(), n);
  return makeHash(keys, nodes, scratch, depth, shareKeys, arena);
}

// A scalar too long for two words, or too far from its text.
[[gnu::noinline]] const Yaml_Element* makeWideScalar(std::string_view text, bool plain,
                                                     Arena& arena) {
  if (plain) return arena.make<Yaml_PlainScalar>(text);
  return arena.make<Yaml_Scalar>(text);
}

// Most scalars take two words; a long one, or one too far from its text,
// three. Made once per value, so kept in line.
[[gnu::always_inline]] inline const Yaml_Element* makeScalar(std::string_view text, bool plain,
                                                             Arena& arena) {
  void* room = arena.roomFor<Yaml_PackedScalar>();
  if (Yaml_PackedScalar::fits(room, text)) [[likely]] {
    return ::new (room) Yaml_PackedScalar(text, plain);
  }
  return makeWideScalar(text, plain, arena);
}

// The reader whose scanner the entry run reads ahead with.
class LoadReader final : public Yaml_Reader {
 public:
  using Yaml_Reader::scanner;
  using Yaml_Reader::Yaml_Reader;
};

}  // namespace

const Yaml_Element* loadYaml(std::string_view expectedTag, std::string_view text, Arena& arena) {
  return loadYaml(expectedTag, text, arena, {});
}

const Yaml_Element* loadYaml(std::string_view expectedTag, std::string_view text, Arena& arena,
                             const Yaml_LoadOptions& options) {
  LoadReader reader(expectedTag, text);  // released by its destructor on every path
  Scratch scratch;
  bool inHash = false;  // whether the innermost open block is a hash
  const auto entry = [&](std::string_view key, std::string_view value, bool plain) {
    scratch.keys.push_back(key);
    scratch.nodes.push_back(makeScalar(value, plain, arena));
  };
  // A list's records read by the entry run: each one's children, then the
  // hash made as its EndBlock would make it, or left open for the tokens.
  // A record's entries wait in `buffer` until it closes, unless spilled.
  struct Records {
    Scratch& scratch;
    Arena& arena;
    bool shareKeys;
    bool& inHash;
    OpenBlock block{};
    RecordBuffer buffer{};
    bool spilled = false;

    void begin() {
      buffer.clear();
      spilled = false;
    }
    // The entries so far to the scratch arrays, where the rule goes on.
    [[gnu::noinline]] void spill() {
      block = {std::uint32_t(scratch.nodes.size()),
               std::uint32_t(scratch.keys.size()) | OpenBlock::kHash};
      const Yaml_Keys keys = buffer.keys();
      const Yaml_Items nodes = buffer.nodes();
      scratch.keys.insert(scratch.keys.end(), keys.begin(), keys.end());
      scratch.nodes.insert(scratch.nodes.end(), nodes.begin(), nodes.end());
      spilled = true;
    }
    void entry(std::string_view key, std::string_view value, bool plain) {
      const Yaml_Element* node = makeScalar(value, plain, arena);
      if (!spilled) [[likely]] {
        if (!buffer.full()) [[likely]] {
          buffer.add(key, node);
          return;
        }
        spill();
      }
      scratch.keys.push_back(key);
      scratch.nodes.push_back(node);
    }
    void close() {
      const std::size_t depth = scratch.open.size();
      if (spilled) {
        const Yaml_Element* node = closeBlock(block, scratch, depth, shareKeys, arena);
        scratch.nodes.resize(block.firstNode);
        scratch.keys.resize(block.firstKey());
        scratch.nodes.push_back(node);
        return;
      }
      scratch.nodes.push_back(
          makeHash(buffer.keys(), buffer.nodes(), scratch, depth, shareKeys, arena));
    }
    void open() {
      if (!spilled) spill();
      scratch.open.push_back(block);
      inHash = true;
    }
  } records{scratch, arena, options.shareKeys, inHash};
  // A document whose lines the runs do not fit (a transform's lists of
  // steps, most often) is offered to them one time in 32 after four
  // misses in a row, so that their looks cost it little.
  struct Tries {
    std::uint32_t misses = 0;
    std::uint32_t tick = 0;
    bool worth() { return misses < 4 || (++tick & 31) == 0; }
    void saw(bool read) { misses = read ? 0 : misses + 1; }
  } tries;

  for (;;) {
    const Yaml_Token& token = reader.getToken();
    switch (token.kind) {
      case BeginHash:
      case BeginList: {
        // A child's key is its first token's; the views stay valid past next().
        if (inHash) scratch.keys.push_back(token.key);
        inHash = token.kind == BeginHash;
        scratch.open.push_back(
            {std::uint32_t(scratch.nodes.size()),
             std::uint32_t(scratch.keys.size()) | (inHash ? OpenBlock::kHash : 0)});
        break;
      }
      case Scalar: {
        const Yaml_Element* node = makeScalar(token.value, token.plain, arena);
        if (scratch.open.empty()) return node;
        if (inHash) scratch.keys.push_back(token.key);
        scratch.nodes.push_back(node);
        break;
      }
      case EndBlock: {
        if (scratch.open.empty()) throwInternal("loadYaml: EndBlock outside any hash or list");
        const OpenBlock block = scratch.open.back();
        scratch.open.pop_back();
        const Yaml_Element* node =
            closeBlock(block, scratch, scratch.open.size(), options.shareKeys, arena);
        if (scratch.open.empty()) return node;
        scratch.nodes.resize(block.firstNode);
        scratch.keys.resize(block.firstKey());
        scratch.nodes.push_back(node);
        inHash = scratch.open.back().isHash();
        break;
      }
      default: throwInternal("loadYaml: the reader ended where a node begins");
    }
    // The simple entries or records that follow, without their tokens. A
    // hash's first line is left to the tokens: as often as not it opens
    // another hash (deep and compact documents, one level a line).
    Yaml_Scanner& scanner = reader.scanner();
    if (scanner.state == InBody && (inHash ? token.kind != BeginHash : !scratch.open.empty()) &&
        tries.worth()) {
      tries.saw(inHash ? readEntryRun(scanner, entry) : readRecordRun(scanner, records));
    }
    reader.next();
  }
}

}  // namespace kesp
