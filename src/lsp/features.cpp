// SPDX-License-Identifier: MIT
// The edited text is read as an outline of its lines: an entry for every
// key, list dash and scalar, with its column and its parent by indentation.
// That reading never fails, so a buffer half typed (a key without its colon
// yet) still tells where the cursor stands. The paired source document is
// loaded with kesp's own loader, which knows the subset exactly, and read
// as an outline only when it does not load.
#include "lsp/features.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>

#include "lsp/reference.h"
#include "runner/builtins.h"
#include "transform/messages.h"
#include "yaml/arena.h"
#include "yaml/element.h"
#include "yaml/error.h"
#include "yaml/load.h"
#include "yaml/scalar.h"

namespace kesp::lsp {
namespace {

constexpr std::size_t kNone = std::size_t(-1);

// ---------------------------------------------------------------- positions

// Bytes and UTF-16 units of the character that begins at text[i]. A
// malformed sequence counts one byte as one unit, as a client that decoded
// it to U+FFFD would.
std::pair<std::size_t, std::size_t> characterAt(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 1;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  if (length == 1 || i + length > text.size()) return {1, 1};
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return {1, 1};
  }
  return {length, length == 4 ? 2 : 1};
}

// Where each line begins; LF, CR LF and a lone CR each end a line, as for
// the protocol and for kesp's reader.
class LineMap {
 public:
  explicit LineMap(std::string_view text) : text_(text) {
    starts_.push_back(0);
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') {
        starts_.push_back(i + 1);
      } else if (text[i] == '\r') {
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        starts_.push_back(i + 1);
      }
    }
  }

  std::size_t lineCount() const { return starts_.size(); }
  std::size_t lineStart(std::size_t line) const { return starts_[line]; }
  // The line's text without its line break.
  std::string_view line(std::size_t line) const {
    std::size_t end = line + 1 < starts_.size() ? starts_[line + 1] : text_.size();
    const std::size_t begin = starts_[line];
    while (end > begin && (text_[end - 1] == '\n' || text_[end - 1] == '\r')) --end;
    return text_.substr(begin, end - begin);
  }
  std::size_t lineOf(std::size_t offset) const {
    return std::size_t(std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin()) -
           1;
  }

  // The byte at a protocol position; a position past a line's end is its
  // end, one past the last line the end of the text, and one inside a
  // surrogate pair the start of that character.
  std::size_t offsetOf(TextPosition position) const {
    if (position.line >= starts_.size()) return text_.size();
    const std::string_view text = line(position.line);
    std::size_t i = 0, units = 0;
    while (i < text.size()) {
      const auto [bytes, width] = characterAt(text, i);
      if (units + width > position.character) break;
      units += width;
      i += bytes;
    }
    return starts_[position.line] + i;
  }

  TextPosition positionOf(std::size_t offset) const {
    offset = std::min(offset, text_.size());
    const std::size_t lineIndex = lineOf(offset);
    const std::string_view text = line(lineIndex);
    const std::size_t column = std::min(offset - starts_[lineIndex], text.size());
    std::size_t i = 0, units = 0;
    while (i < column) {
      const auto [bytes, width] = characterAt(text, i);
      if (i + bytes > column) break;
      units += width;
      i += bytes;
    }
    return {lineIndex, units};
  }

  TextRange rangeOf(std::size_t begin, std::size_t end) const {
    return {positionOf(begin), positionOf(end)};
  }

 private:
  std::string_view text_;
  std::vector<std::size_t> starts_;
};

// ----------------------------------------------------------------- outline

struct Entry {
  enum class Kind : std::uint8_t { Key, Item, Scalar } kind;
  std::size_t line;
  std::size_t column;      // bytes from the line's start
  std::size_t begin, end;  // a key as written, a dash, a scalar's text
  // A key's value on its own line, when it is a scalar; empty otherwise.
  std::size_t valueBegin = 0, valueEnd = 0;
  bool opensBlock = false;  // a key with nothing after its colon
  int parent = -1;
  int firstChild = -1, nextSibling = -1;
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::size_t trimEnd(std::string_view text, std::size_t begin, std::size_t end) {
  while (end > begin && isBlank(text[end - 1])) --end;
  return end;
}

std::size_t skipBlanks(std::string_view text, std::size_t i) {
  while (i < text.size() && text[i] == ' ') ++i;
  return i;
}

// The end of the quoted text that begins at text[i], past its closing
// quote; kNone when the line does not close it.
std::size_t quotedEnd(std::string_view text, std::size_t i) {
  const char quote = text[i];
  for (std::size_t k = i + 1; k < text.size(); ++k) {
    if (quote == '"' && text[k] == '\\') {
      ++k;
    } else if (text[k] == quote) {
      if (quote == '\'' && k + 1 < text.size() && text[k + 1] == '\'') {
        ++k;
        continue;
      }
      return k + 1;
    }
  }
  return kNone;
}

// Where the colon of a key that begins at text[i] stands, when the text
// there is a key: a name, then a colon ending the line or followed by a
// blank. kNone for a scalar.
std::size_t keyColon(std::string_view text, std::size_t i) {
  if (i >= text.size()) return kNone;
  if (text[i] == '\'' || text[i] == '"') {
    std::size_t k = quotedEnd(text, i);
    if (k == kNone) return kNone;
    while (k < text.size() && isBlank(text[k])) ++k;
    if (k < text.size() && text[k] == ':' && (k + 1 == text.size() || isBlank(text[k + 1])))
      return k;
    return kNone;
  }
  for (std::size_t k = i; k < text.size(); ++k) {
    if (text[k] == ':' && (k + 1 == text.size() || isBlank(text[k + 1]))) return k;
  }
  return kNone;
}

class Outline {
 public:
  Outline(std::string_view text, const LineMap& lines) : text_(text) {
    std::vector<int> open;  // the entries that may still take children
    std::vector<int> lastChild;
    int rootLast = -1;
    // Inside a block literal: its lines are deeper than blockColumn and
    // belong to the value of blockOwner.
    std::size_t blockColumn = kNone;
    int blockOwner = -1;
    for (std::size_t l = 0; l < lines.lineCount(); ++l) {
      const std::string_view line = lines.line(l);
      const std::size_t base = lines.lineStart(l);
      const std::size_t indent = skipBlanks(line, 0);
      if (indent == line.size()) continue;
      if (blockColumn != kNone) {
        if (indent > blockColumn) {
          Entry& owner = entries_[std::size_t(blockOwner)];
          (owner.kind == Entry::Kind::Key ? owner.valueEnd : owner.end) = base + line.size();
          continue;
        }
        blockColumn = kNone;
      }
      if (line[indent] == '#') continue;
      if (indent == 0 && line.substr(0, 3) == "---") continue;
      std::size_t p = indent;
      while (p < line.size()) {
        Entry entry{};
        entry.line = l;
        entry.column = p;
        std::size_t next = kNone;
        if (line[p] == '-' && (p + 1 == line.size() || line[p + 1] == ' ')) {
          entry.kind = Entry::Kind::Item;
          entry.begin = base + p;
          entry.end = base + p + 1;
          next = skipBlanks(line, p + 1);
        } else if (const std::size_t colon = keyColon(line, p); colon != kNone) {
          entry.kind = Entry::Kind::Key;
          entry.begin = base + p;
          entry.end = base + trimEnd(line, p, colon);
          const std::size_t value = skipBlanks(line, colon + 1);
          const std::size_t valueEnd = trimEnd(line, value, line.size());
          if (value == valueEnd) {
            entry.opensBlock = true;
          } else if (line[value] != '\'' && line[value] != '"' && keyColon(line, value) != kNone) {
            next = value;  // `key: a: b` is `a` under `key`
          } else {
            entry.valueBegin = base + value;
            entry.valueEnd = base + valueEnd;
            if (line[value] == '|') blockColumn = indent;
          }
        } else {
          entry.kind = Entry::Kind::Scalar;
          entry.begin = base + p;
          entry.end = base + trimEnd(line, p, line.size());
          if (line[p] == '|') blockColumn = indent;
        }
        add(entry, open, lastChild, rootLast);
        if (blockColumn != kNone) blockOwner = size() - 1;  // the entry just added
        if (next == kNone || next >= line.size()) break;
        p = next;
      }
    }
  }

  const std::vector<Entry>& entries() const { return entries_; }
  const Entry& operator[](int i) const { return entries_[std::size_t(i)]; }
  int size() const { return int(entries_.size()); }
  int firstRoot() const { return firstRoot_; }

  std::string_view name(int i) const {
    const Entry& e = entries_[std::size_t(i)];
    return text_.substr(e.begin, e.end - e.begin);
  }
  std::string_view inlineValue(int i) const {
    const Entry& e = entries_[std::size_t(i)];
    return text_.substr(e.valueBegin, e.valueEnd - e.valueBegin);
  }
  int firstChild(int parent) const {
    return parent < 0 ? firstRoot_ : entries_[std::size_t(parent)].firstChild;
  }

 private:
  void add(Entry entry, std::vector<int>& open, std::vector<int>& lastChild, int& rootLast) {
    // An entry's parent is the nearest open entry left of it; a list may
    // also stand at the column of the key that holds it.
    while (!open.empty()) {
      const Entry& top = entries_[std::size_t(open.back())];
      if (top.column < entry.column) break;
      if (top.column == entry.column && entry.kind == Entry::Kind::Item &&
          top.kind == Entry::Kind::Key && top.opensBlock) {
        const int child = top.firstChild;
        if (child < 0 || entries_[std::size_t(child)].kind == Entry::Kind::Item) break;
      }
      open.pop_back();
    }
    entry.parent = open.empty() ? -1 : open.back();
    const int index = int(entries_.size());
    entries_.push_back(entry);
    lastChild.push_back(-1);
    if (entry.parent < 0) {
      if (rootLast < 0) firstRoot_ = index;
      else entries_[std::size_t(rootLast)].nextSibling = index;
      rootLast = index;
    } else {
      int& last = lastChild[std::size_t(entry.parent)];
      if (last < 0) entries_[std::size_t(entry.parent)].firstChild = index;
      else entries_[std::size_t(last)].nextSibling = index;
      last = index;
    }
    open.push_back(index);
  }

  std::string_view text_;
  std::vector<Entry> entries_;
  int firstRoot_ = -1;
};

// ------------------------------------------------------------ source tree

// A source document as the features need it: kinds, keys with their place,
// and the bytes each node spans.
struct SourceTree {
  enum class Kind : std::uint8_t { Hash, List, Scalar };
  struct Node {
    Kind kind = Kind::Scalar;
    std::size_t first = 0, count = 0;  // into keys/children
    std::size_t begin = kNone, end = 0;
    std::string_view text;  // a scalar as written
  };
  std::vector<Node> nodes;             // nodes[0] is the root
  std::vector<int> children;           // a hash's values, a list's items
  std::vector<std::string_view> keys;  // beside children; empty for items
  std::string_view text;

  std::size_t offsetOf(std::string_view piece) const {
    if (piece.data() < text.data() || piece.data() > text.data() + text.size()) return kNone;
    return std::size_t(piece.data() - text.data());
  }
};

void spanOver(SourceTree::Node& node, std::size_t begin, std::size_t end) {
  if (begin == kNone) return;
  node.begin = node.begin == kNone ? begin : std::min(node.begin, begin);
  node.end = std::max(node.end, end);
}

// Children are made after their parents, so one backward pass widens every
// node over what it holds.
void spreadSpans(SourceTree& tree) {
  for (std::size_t i = tree.nodes.size(); i-- > 0;) {
    SourceTree::Node& node = tree.nodes[i];
    for (std::size_t k = 0; k < node.count; ++k) {
      const SourceTree::Node& child = tree.nodes[std::size_t(tree.children[node.first + k])];
      spanOver(node, child.begin, child.end);
      if (node.kind == SourceTree::Kind::Hash) {
        const std::string_view key = tree.keys[node.first + k];
        const std::size_t at = tree.offsetOf(key);
        if (at != kNone) spanOver(node, at, at + key.size());
      }
    }
  }
}

// The loaded tree, copied breadth first without recursion.
SourceTree treeOfLoaded(std::string_view text, const Yaml_Element* root) {
  SourceTree tree;
  tree.text = text;
  std::vector<const Yaml_Element*> elements{root};
  tree.nodes.emplace_back();
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const Yaml_Element* element = elements[i];
    SourceTree::Node node;
    node.first = tree.children.size();
    if (const auto* hash = dynamic_cast<const Yaml_Hash*>(element)) {
      node.kind = SourceTree::Kind::Hash;
      const Yaml_Keys keys = hash->getKeys();
      const Yaml_Items values = hash->getValues();
      for (std::size_t k = 0; k < keys.size(); ++k) {
        const Yaml_Element* value = k < values.size() ? values[k] : hash->get(keys[k]);
        if (!value) continue;
        tree.keys.push_back(keys[k]);
        tree.children.push_back(int(elements.size()));
        elements.push_back(value);
        tree.nodes.emplace_back();
      }
    } else if (element->isList()) {
      node.kind = SourceTree::Kind::List;
      for (const Yaml_Element* item : element->getItems()) {
        tree.keys.emplace_back();
        tree.children.push_back(int(elements.size()));
        elements.push_back(item);
        tree.nodes.emplace_back();
      }
    } else {
      node.text = element->getText();
      const std::size_t at = tree.offsetOf(node.text);
      if (at != kNone) spanOver(node, at, at + node.text.size());
    }
    node.count = tree.children.size() - node.first;
    tree.nodes[i] = node;
  }
  spreadSpans(tree);
  return tree;
}

// The outline read as a tree: a key's children are its value, a hash when
// they are keys and a list when they are items.
SourceTree treeOfOutline(std::string_view text, const Outline& outline) {
  SourceTree tree;
  tree.text = text;
  std::vector<int> owners{-1};  // the entry whose value each node is
  tree.nodes.emplace_back();
  for (std::size_t i = 0; i < owners.size(); ++i) {
    const int owner = owners[i];
    SourceTree::Node node;
    node.first = tree.children.size();
    const int first = outline.firstChild(owner);
    if (first >= 0 && outline[first].kind != Entry::Kind::Scalar) {
      const bool list = outline[first].kind == Entry::Kind::Item;
      node.kind = list ? SourceTree::Kind::List : SourceTree::Kind::Hash;
      for (int c = first; c >= 0; c = outline[c].nextSibling) {
        if ((outline[c].kind == Entry::Kind::Item) != list) continue;
        if (outline[c].kind == Entry::Kind::Scalar) continue;
        tree.keys.push_back(list ? std::string_view() : outline.name(c));
        tree.children.push_back(int(owners.size()));
        owners.push_back(c);
        tree.nodes.emplace_back();
      }
    } else if (first >= 0) {
      const Entry& scalar = outline[first];
      node.text = text.substr(scalar.begin, scalar.end - scalar.begin);
      spanOver(node, scalar.begin, scalar.end);
    } else if (owner >= 0 && outline[owner].valueEnd > outline[owner].valueBegin) {
      node.text = outline.inlineValue(owner);
      spanOver(node, outline[owner].valueBegin, outline[owner].valueEnd);
    } else if (owner >= 0) {
      node.text = text.substr(outline[owner].end, 0);
    }
    node.count = tree.children.size() - node.first;
    tree.nodes[i] = node;
  }
  spreadSpans(tree);
  return tree;
}

SourceTree loadSource(std::string_view text) {
  try {
    Arena arena;
    const Yaml_Element* root = loadYaml("", text, arena);
    return treeOfLoaded(text, root);
  } catch (const Exception&) {
  }
  const LineMap lines(text);
  return treeOfOutline(text, Outline(text, lines));
}

// A set of source nodes, each once.
class NodeSet {
 public:
  explicit NodeSet(const SourceTree& tree) : tree_(&tree), marks_(tree.nodes.size(), 0) {}
  void add(int node) {
    if (marks_[std::size_t(node)]) return;
    marks_[std::size_t(node)] = 1;
    nodes_.push_back(node);
  }
  const std::vector<int>& nodes() const { return nodes_; }
  bool has(int node) const { return marks_[std::size_t(node)] != 0; }
  const SourceTree& tree() const { return *tree_; }

 private:
  const SourceTree* tree_;
  std::vector<char> marks_;
  std::vector<int> nodes_;
};

using SourceKind = SourceTree::Kind;

NodeSet ofKind(const NodeSet& from, SourceKind kind, bool below) {
  const SourceTree& tree = from.tree();
  NodeSet out(tree);
  std::vector<int> work = from.nodes();
  std::vector<char> seen(tree.nodes.size(), 0);
  for (std::size_t i = 0; i < work.size(); ++i) {
    const int n = work[i];
    const SourceTree::Node& node = tree.nodes[std::size_t(n)];
    if (node.kind == kind) out.add(n);
    if (!below) continue;
    for (std::size_t k = 0; k < node.count; ++k) {
      const int child = tree.children[node.first + k];
      if (seen[std::size_t(child)]) continue;
      seen[std::size_t(child)] = 1;
      work.push_back(child);
    }
  }
  return out;
}

// The values under `key` of the hashes (every value when key is empty),
// or every item of the lists.
NodeSet childrenOf(const NodeSet& from, SourceKind kind, std::string_view key) {
  const SourceTree& tree = from.tree();
  NodeSet out(tree);
  for (int n : from.nodes()) {
    const SourceTree::Node& node = tree.nodes[std::size_t(n)];
    if (node.kind != kind) continue;
    for (std::size_t k = 0; k < node.count; ++k) {
      if (!key.empty() && tree.keys[node.first + k] != key) continue;
      out.add(tree.children[node.first + k]);
    }
  }
  return out;
}

// ---------------------------------------------------------------- context

bool isReservedKey(std::string_view name) {
  return std::find(kReservedKeys.begin(), kReservedKeys.end(), name) != kReservedKeys.end();
}
bool isDirective(std::string_view name) {
  return std::find(kDirectiveNames.begin(), kDirectiveNames.end(), name) != kDirectiveNames.end();
}
const BuiltInSignature* findBuiltIn(std::string_view name) {
  for (const BuiltInSignature& s : kBuiltInSignatures) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

// What the node at a place of a document is for; it decides what may be
// written there.
enum class Role {
  Unknown,
  Source,
  ProgramRoot,
  TransformRoot,
  Transform,      // a transform hash, a template or a transform list
  HashTransform,  // kes-hash's value: per-key entries, kes-item
  ListTransform,  // kes-list's value
  Template,
  Code,
  CallArgs,  // the arguments of `callee`
};

struct Context {
  Role role = Role::Unknown;
  std::string_view callee;       // for CallArgs, without its @
  std::optional<NodeSet> nodes;  // the source nodes this part of a transform walks
};

// The context inside the value of key `name` (or of a list item when
// `item`) that stands in `outer`.
Context step(const Context& outer, bool item, std::string_view name) {
  Context in;
  const bool known = outer.nodes.has_value();
  const auto keep = [&] {
    if (known) in.nodes = outer.nodes;
  };
  if (item) {
    switch (outer.role) {
      case Role::Transform:
      case Role::HashTransform:
      case Role::ListTransform:
      case Role::Template:
      case Role::Code:
      case Role::Source: in.role = outer.role; break;
      case Role::CallArgs: in.role = Role::Code; break;
      default: in.role = Role::Unknown;
    }
    keep();
    return in;
  }
  const bool call = !name.empty() && name[0] == '@';
  switch (outer.role) {
    case Role::TransformRoot:
    case Role::Transform:
      if (name == "kes-head" || name == "kes-foot") {
        in.role = Role::Template;
        keep();
      } else if (name == "kes-hash" || name == "kes-any-hash") {
        in.role = Role::HashTransform;
        if (known) in.nodes = ofKind(*outer.nodes, SourceKind::Hash, name == "kes-any-hash");
      } else if (name == "kes-list" || name == "kes-any-list") {
        in.role = Role::ListTransform;
        if (known) in.nodes = ofKind(*outer.nodes, SourceKind::List, name == "kes-any-list");
      } else if (name == "kes-scalar") {
        in.role = Role::Transform;
        if (known) in.nodes = ofKind(*outer.nodes, SourceKind::Scalar, false);
      } else if (call) {
        in.role = Role::CallArgs;
        in.callee = name.substr(1);
      } else if (outer.role == Role::TransformRoot) {
        in.role = Role::Code;  // a method
      }
      break;
    case Role::HashTransform:
      if (name == "kes-head" || name == "kes-foot") {
        in.role = Role::Template;
        keep();
      } else {
        in.role = Role::Transform;
        if (known) {
          in.nodes = childrenOf(*outer.nodes, SourceKind::Hash, name == "kes-item" ? "" : name);
        }
      }
      break;
    case Role::ListTransform:
      if (name == "kes-head" || name == "kes-foot") {
        in.role = Role::Template;
        keep();
      } else if (name == "kes-item") {
        in.role = Role::Transform;
        if (known) in.nodes = childrenOf(*outer.nodes, SourceKind::List, "");
      }
      break;
    case Role::Template:
    case Role::Code:
      if (call) {
        in.role = Role::CallArgs;
        in.callee = name.substr(1);
      } else {
        in.role = Role::Code;  // a method defined inside a body
      }
      break;
    case Role::CallArgs:
    case Role::ProgramRoot: in.role = Role::Code; break;
    case Role::Source: in.role = Role::Source; break;
    case Role::Unknown: break;
  }
  return in;
}

// Everything a request needs from the documents.
class Analysis {
 public:
  explicit Analysis(const Documents& documents)
      : documents_(documents), lines_(documents.text), pairLines_(documents.pairText) {}

  const Documents& documents() const { return documents_; }
  const LineMap& lines() const { return lines_; }
  const LineMap& pairLines() const { return pairLines_; }
  // Built on the first ask: a source document's requests need none.
  const Outline& outline() const {
    if (!outline_) outline_.emplace(documents_.text, lines_);
    return *outline_;
  }
  // The source document, loaded on the first ask: a request that needs
  // none (most in a large source) does not pay for it.
  const std::optional<SourceTree>& source() const {
    if (!sourceLoaded_) {
      sourceLoaded_ = true;
      if (documents_.kind == DocumentKind::Transform && !documents_.pairText.empty()) {
        source_ = loadSource(documents_.pairText);
      } else if (documents_.kind == DocumentKind::Source) {
        source_ = loadSource(documents_.text);
      }
    }
    return source_;
  }
  std::string_view text() const { return documents_.text; }

  // The context inside the value of entry `owner` (-1: the document).
  Context contextIn(int owner) const {
    std::vector<int> chain;
    const Outline& outline = this->outline();
    for (int e = owner; e >= 0; e = outline[e].parent) chain.push_back(e);
    Context context;
    switch (documents_.kind) {
      case DocumentKind::Transform:
        context.role = Role::TransformRoot;
        if (source()) {
          NodeSet root(*source());
          root.add(0);
          context.nodes = std::move(root);
        }
        break;
      case DocumentKind::Program: context.role = Role::ProgramRoot; break;
      case DocumentKind::Source: context.role = Role::Source; break;
    }
    // Each step may gather source nodes from the whole source; past a depth
    // no transform is written at, stop following them.
    constexpr std::size_t kFollowedDepth = 64;
    if (chain.size() > kFollowedDepth) context.nodes.reset();
    for (std::size_t i = chain.size(); i-- > 0;) {
      const int e = chain[i];
      const bool item = outline[e].kind == Entry::Kind::Item;
      if (outline[e].kind == Entry::Kind::Scalar) return {};
      context = step(context, item, item ? std::string_view() : outline.name(e));
      if (context.role == Role::Unknown) break;
    }
    return context;
  }

  bool isTransform() const { return documents_.kind == DocumentKind::Transform; }

 private:
  const Documents documents_;  // views only: cheap to keep
  LineMap lines_;
  mutable std::optional<Outline> outline_;
  LineMap pairLines_;
  mutable bool sourceLoaded_ = false;
  mutable std::optional<SourceTree> source_;
};

// Where the cursor stands in the outline.
struct Cursor {
  std::size_t offset = 0;
  int owner = -1;  // the entry whose value the cursor is in; -1 at the top
  int entry = -1;  // the key or scalar the cursor is on, if any
  std::size_t wordBegin = 0;
  bool inKeyName = false;  // on a key that has its colon already
};

Cursor locate(const Analysis& analysis, TextPosition position) {
  const Outline& outline = analysis.outline();
  const LineMap& lines = analysis.lines();
  Cursor cursor;
  cursor.offset = lines.offsetOf(position);
  cursor.wordBegin = cursor.offset;
  const std::size_t line = lines.lineOf(cursor.offset);
  const auto& entries = outline.entries();
  const auto onLine = std::lower_bound(entries.begin(), entries.end(), line,
                                       [](const Entry& e, std::size_t l) { return e.line < l; });
  int last = int(onLine - entries.begin()) - 1;  // the last entry before the line
  int before = -1;  // the last entry of the line that begins before the cursor
  for (auto it = onLine; it != entries.end() && it->line == line; ++it) {
    const int index = int(it - entries.begin());
    const Entry& e = *it;
    if (e.begin > cursor.offset) break;
    if (e.kind != Entry::Kind::Item && cursor.offset <= e.end) {
      cursor.entry = index;
      cursor.owner = e.parent;
      cursor.wordBegin = e.begin;
      cursor.inKeyName = e.kind == Entry::Kind::Key;
      return cursor;
    }
    if (e.kind == Entry::Kind::Key && e.valueEnd > e.valueBegin && cursor.offset >= e.valueBegin &&
        cursor.offset <= e.valueEnd) {
      cursor.owner = index;  // typing the key's value on its line
      cursor.wordBegin = e.valueBegin;
      return cursor;
    }
    before = index;
  }
  if (before >= 0) {
    cursor.owner = before;  // after a dash or a key's colon
    return cursor;
  }
  // On a blank line or in the indentation: the parent is the nearest open
  // entry above that stands left of the cursor.
  const std::size_t column = cursor.offset - lines.lineStart(line);
  for (int e = last; e >= 0; e = outline[e].parent) {
    if (outline[e].column < column && outline[e].kind != Entry::Kind::Scalar) {
      cursor.owner = e;
      return cursor;
    }
  }
  cursor.owner = -1;
  return cursor;
}

// ---------------------------------------------------------------- methods

struct Method {
  int entry;
  std::string_view name;
  std::vector<std::string_view> arguments;  // the variables its body reads
};

// The top-level keys that are methods, with the variables each reads (not
// the walk's own kes-key and kes-value).
std::vector<Method> methodsOf(const Analysis& analysis) {
  const Outline& outline = analysis.outline();
  std::vector<Method> methods;
  if (analysis.documents().kind == DocumentKind::Source) return methods;
  for (int e = outline.firstRoot(); e >= 0; e = outline[e].nextSibling) {
    if (outline[e].kind != Entry::Kind::Key) continue;
    const std::string_view name = outline.name(e);
    if (name.empty() || (analysis.isTransform() && isReservedKey(name))) continue;
    Method method{e, name, {}};
    const int end = outline[e].nextSibling < 0 ? outline.size() : outline[e].nextSibling;
    for (int d = e; d < end; ++d) {
      std::string_view value;
      if (outline[d].kind == Entry::Kind::Scalar) value = outline.name(d);
      else if (outline[d].kind == Entry::Kind::Key) value = outline.inlineValue(d);
      if (value.size() < 2 || value[0] != '@' || value.find(':') != std::string_view::npos)
        continue;
      const std::string_view variable = value.substr(1);
      if (variable.substr(0, 4) == "kes-") continue;
      if (std::find(method.arguments.begin(), method.arguments.end(), variable) !=
          method.arguments.end())
        continue;
      if (method.arguments.size() < 8) method.arguments.push_back(variable);
    }
    methods.push_back(std::move(method));
  }
  return methods;
}

std::string signature(std::string_view name, const std::vector<std::string_view>& arguments) {
  std::string text(name);
  text += '(';
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i) text += ", ";
    text += arguments[i];
  }
  text += ')';
  return text;
}

std::vector<std::string_view> builtInArguments(const BuiltInSignature& builtIn) {
  std::vector<std::string_view> arguments;
  for (std::string_view a : builtIn.arguments) {
    if (!a.empty()) arguments.push_back(a);
  }
  return arguments;
}

std::vector<std::string_view> directiveArguments(std::string_view name) {
  if (name == "kes-warning" || name == "kes-error") return {"msg"};
  return {};
}

// A fenced block that no backtick run inside the text can close.
std::string fenced(std::string_view text, std::string_view language) {
  std::size_t longest = 0, run = 0;
  for (char c : text) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  const std::string fence(std::max<std::size_t>(3, longest + 1), '`');
  std::string out = fence;
  out += language;
  out += '\n';
  out += text;
  out += '\n';
  out += fence;
  return out;
}

// The text with its line breaks as LF, at most a dozen lines of it, and
// without a last line break.
std::string shownLines(std::string_view text) {
  constexpr std::size_t kMaxLines = 12;
  std::string out;
  std::size_t lines = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool lineBreak = text[i] == '\n' || text[i] == '\r';
    if (lineBreak && text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    if (lineBreak && ++lines == kMaxLines) {
      if (i + 1 < text.size()) out += "\n...";
      break;
    }
    out += lineBreak ? '\n' : text[i];
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// A source node: a scalar's value, a hash or list as it is written.
std::string sourceValue(const SourceTree& tree, int n) {
  const SourceTree::Node& node = tree.nodes[std::size_t(n)];
  if (node.kind == SourceKind::Scalar) return shownLines(unquoteScalar(node.text));
  if (node.begin == kNone)
    return node.kind == SourceKind::Hash ? "(an empty hash)" : "(an empty list)";
  // From the start of the node's first line, so that indentation lines up.
  std::size_t lineStart = node.begin;
  while (lineStart > 0 && tree.text[lineStart - 1] != '\n' && tree.text[lineStart - 1] != '\r')
    --lineStart;
  return shownLines(tree.text.substr(lineStart, node.end - lineStart));
}

std::string keyHover(const SourceTree& tree, const std::vector<int>& values, std::string_view key) {
  std::string markdown = "source key `" + std::string(key) + "`";
  if (values.empty()) return markdown + ": no source hash here has it";
  markdown += values.size() == 1 ? ", its value:" : ", its values:";
  constexpr std::size_t kShown = 3;
  for (std::size_t i = 0; i < values.size() && i < kShown; ++i) {
    markdown += "\n\n";
    markdown += fenced(sourceValue(tree, values[i]), "yaml");
  }
  if (values.size() > kShown) {
    markdown += "\n\nand " + std::to_string(values.size() - kShown) + " more";
  }
  return markdown;
}

// The source hashes a per-key entry under `owner` (a hash transform) walks,
// and the entry's name; nothing when the entry is not one.
struct PerKey {
  std::vector<int> hashes;
  std::string_view key;
};
std::optional<PerKey> perKeyEntry(const Analysis& analysis, const Cursor& cursor) {
  if (!analysis.isTransform() || !analysis.source() || cursor.entry < 0 || !cursor.inKeyName)
    return std::nullopt;
  const std::string_view name = analysis.outline().name(cursor.entry);
  if (name == "kes-head" || name == "kes-foot" || name == "kes-item") return std::nullopt;
  const Context context = analysis.contextIn(cursor.owner);
  if (context.role != Role::HashTransform || !context.nodes) return std::nullopt;
  PerKey entry{{}, name};
  for (int n : context.nodes->nodes()) {
    if (analysis.source()->nodes[std::size_t(n)].kind == SourceKind::Hash)
      entry.hashes.push_back(n);
  }
  return entry;
}

// The key of hash `n` of the source at each place it is written as `key`.
template <class F>
void forEachKey(const SourceTree& tree, int n, std::string_view key, F&& f) {
  const SourceTree::Node& node = tree.nodes[std::size_t(n)];
  for (std::size_t k = 0; k < node.count; ++k) {
    if (tree.keys[node.first + k] == key)
      f(tree.keys[node.first + k], tree.children[node.first + k]);
  }
}

// The source key at `offset` of a source document, with its value.
struct SourceKey {
  std::string_view key;
  int value;
  int hash;  // the hash that holds it
};
std::optional<SourceKey> sourceKeyAt(const SourceTree& tree, std::size_t offset) {
  for (std::size_t n = 0; n < tree.nodes.size(); ++n) {
    const SourceTree::Node& node = tree.nodes[n];
    if (node.kind != SourceKind::Hash) continue;
    if (node.begin == kNone || offset < node.begin || offset > node.end) continue;
    for (std::size_t k = 0; k < node.count; ++k) {
      const std::string_view key = tree.keys[node.first + k];
      const std::size_t at = tree.offsetOf(key);
      if (at != kNone && offset >= at && offset <= at + key.size())
        return SourceKey{key, tree.children[node.first + k], int(n)};
    }
  }
  return std::nullopt;
}

// The part of the word under the cursor typed before it.
std::string_view typed(std::string_view text, const Cursor& cursor) {
  return text.substr(cursor.wordBegin, cursor.offset - cursor.wordBegin);
}

Completion named(std::string label, std::string insert, std::string detail,
                 std::string documentation, Completion::Kind kind) {
  Completion c;
  c.label = std::move(label);
  c.insertText = std::move(insert);
  c.detail = std::move(detail);
  c.documentation = std::move(documentation);
  c.kind = kind;
  return c;
}

std::string docText(NameKind kind, std::string_view name) {
  const NameDoc* doc = findNameDoc(kind, name);
  return doc ? std::string(doc->markdown) : std::string();
}

}  // namespace

std::vector<Completion> complete(const Documents& documents, TextPosition position) {
  std::vector<Completion> out;
  if (documents.kind == DocumentKind::Source) return out;  // data: nothing to offer
  const Analysis analysis(documents);
  const Cursor cursor = locate(analysis, position);
  // Right after a colon or a dash, a name would run into it.
  if (typed(documents.text, cursor).empty() && cursor.offset > 0) {
    const char before = documents.text[cursor.offset - 1];
    if (before != ' ' && before != '\t' && before != '\n' && before != '\r') return out;
  }
  const Context context = analysis.contextIn(cursor.owner);
  const std::string_view word = typed(documents.text, cursor);
  // Inside a quoted text or a phrase no name is being typed.
  if (!word.empty() && (word[0] == '\'' || word[0] == '"')) return out;
  if (word.find_first_of(" \t") != std::string_view::npos) return out;
  const bool callOnly = !word.empty() && word[0] == '@';
  // A key that has its colon keeps it; elsewhere the colon comes with the name.
  const bool withColon = !cursor.inKeyName;
  // The whole name of a key being renamed; the word typed so far elsewhere,
  // up to a blank after the cursor.
  std::size_t end = cursor.offset;
  if (cursor.entry >= 0) {
    const std::size_t entryEnd = analysis.outline()[cursor.entry].end;
    if (cursor.inKeyName) end = entryEnd;
    while (!cursor.inKeyName && end < entryEnd && !isBlank(documents.text[end])) ++end;
  }
  const TextRange range = analysis.lines().rangeOf(cursor.wordBegin, end);

  const auto key = [&](std::string_view name, bool inlineValue) {
    std::string insert(name);
    if (withColon) insert += inlineValue ? ": " : ":";
    out.push_back(named(std::string(name), insert, "reserved key",
                        docText(NameKind::ReservedKey, name), Completion::Kind::Keyword));
  };
  const auto transformHashKeys = [&] {
    for (std::string_view name : kReservedKeys) {
      if (name != "kes-item") key(name, name == "kes-head" || name == "kes-foot");
    }
  };
  const auto walkKeys = [&] {
    key("kes-head", true);
    key("kes-foot", true);
    key("kes-item", false);
  };
  const auto call = [&](std::string_view name, std::string detail, std::string documentation,
                        Completion::Kind kind) {
    std::string label = "@";
    label += name;
    std::string insert = label;
    if (withColon) insert += ':';
    out.push_back(named(std::move(label), std::move(insert), std::move(detail),
                        std::move(documentation), kind));
  };
  const auto calls = [&] {
    if (analysis.isTransform()) {
      for (std::string_view name : kDirectiveNames) {
        call(name, "directive " + signature(name, directiveArguments(name)),
             docText(NameKind::Directive, name), Completion::Kind::Function);
      }
    }
    for (const Method& method : methodsOf(analysis)) {
      call(method.name, "method " + signature(method.name, method.arguments), "",
           Completion::Kind::Method);
    }
    for (const BuiltInSignature& builtIn : kBuiltInSignatures) {
      call(builtIn.name, "built-in " + signature(builtIn.name, builtInArguments(builtIn)),
           docText(NameKind::BuiltIn, builtIn.name), Completion::Kind::Function);
    }
  };

  switch (context.role) {
    case Role::TransformRoot:
      if (!callOnly) transformHashKeys();
      break;
    case Role::Transform:
      calls();
      if (!callOnly) transformHashKeys();
      break;
    case Role::HashTransform:
      if (callOnly) break;
      walkKeys();
      if (context.nodes) {
        const SourceTree& tree = *analysis.source();
        std::unordered_set<std::string_view> seen;
        for (int n : context.nodes->nodes()) {
          const SourceTree::Node& node = tree.nodes[std::size_t(n)];
          if (node.kind != SourceKind::Hash) continue;
          for (std::size_t k = 0; k < node.count && seen.size() < 1000; ++k) {
            const std::string_view name = tree.keys[node.first + k];
            if (name.empty()) continue;
            if (!seen.insert(name).second) continue;
            std::string insert(name);
            if (withColon) insert += ':';
            const int value = tree.children[node.first + k];
            std::string preview = sourceValue(tree, value);
            const std::string firstLine = preview.substr(0, preview.find('\n'));
            out.push_back(named(std::string(name), insert, "source key: " + firstLine,
                                keyHover(tree, {value}, name), Completion::Kind::Field));
          }
        }
      }
      break;
    case Role::ListTransform:
      if (!callOnly) walkKeys();
      break;
    case Role::Template:
    case Role::Code: calls(); break;
    case Role::CallArgs: {
      if (callOnly) {
        calls();  // an argument whose value is a call, written on its line
        break;
      }
      std::vector<std::string_view> arguments;
      if (const BuiltInSignature* builtIn = findBuiltIn(context.callee)) {
        arguments = builtInArguments(*builtIn);
      } else if (analysis.isTransform() && isDirective(context.callee)) {
        arguments = directiveArguments(context.callee);
      } else {
        for (const Method& method : methodsOf(analysis)) {
          if (method.name == context.callee) arguments = method.arguments;
        }
      }
      // An argument the call passes already is not offered again.
      const Outline& outline = analysis.outline();
      const auto passed = [&](std::string_view argument) {
        for (int c = outline.firstChild(cursor.owner); c >= 0; c = outline[c].nextSibling) {
          if (c != cursor.entry && outline[c].kind == Entry::Kind::Key &&
              outline.name(c) == argument)
            return true;
        }
        return false;
      };
      for (std::string_view argument : arguments) {
        if (passed(argument)) continue;
        std::string insert(argument);
        if (withColon) insert += ": ";
        out.push_back(named(std::string(argument), insert,
                            "argument of " + std::string(context.callee), "",
                            Completion::Kind::Field));
      }
      break;
    }
    case Role::ProgramRoot:
    case Role::Source:
    case Role::Unknown: break;
  }
  for (Completion& c : out) c.range = range;
  return out;
}

std::optional<Hover> hover(const Documents& documents, TextPosition position) {
  const Analysis analysis(documents);
  if (documents.kind == DocumentKind::Source) {
    const auto found = sourceKeyAt(*analysis.source(), analysis.lines().offsetOf(position));
    if (!found) return std::nullopt;
    const std::size_t at = analysis.source()->offsetOf(found->key);
    return Hover{keyHover(*analysis.source(), {found->value}, found->key),
                 analysis.lines().rangeOf(at, at + found->key.size())};
  }
  const Cursor cursor = locate(analysis, position);
  const Outline& outline = analysis.outline();
  if (cursor.entry < 0) return std::nullopt;
  const Entry& entry = outline[cursor.entry];
  const TextRange range = analysis.lines().rangeOf(entry.begin, entry.end);
  const std::string_view name = outline.name(cursor.entry);
  if (entry.kind != Entry::Kind::Key) return std::nullopt;
  const Context context = analysis.contextIn(cursor.owner);
  if (!name.empty() && name[0] == '@') {
    const std::string_view callee = name.substr(1);
    for (const Method& method : methodsOf(analysis)) {
      if (method.name == callee) {
        return Hover{"method `" + signature(method.name, method.arguments) + "`", range};
      }
    }
    if (analysis.isTransform()) {
      if (const NameDoc* doc = findNameDoc(NameKind::Directive, callee))
        return Hover{std::string(doc->markdown), range};
    }
    if (const NameDoc* doc = findNameDoc(NameKind::BuiltIn, callee))
      return Hover{std::string(doc->markdown), range};
    return std::nullopt;
  }
  if (entry.parent < 0) {  // a method's own key
    for (const Method& method : methodsOf(analysis)) {
      if (method.entry == cursor.entry)
        return Hover{"method `" + signature(method.name, method.arguments) + "`", range};
    }
  }
  if (!analysis.isTransform()) return std::nullopt;
  if (const auto perKey = perKeyEntry(analysis, cursor)) {
    std::vector<int> values;
    for (int n : perKey->hashes) {
      forEachKey(*analysis.source(), n, perKey->key,
                 [&](std::string_view, int value) { values.push_back(value); });
    }
    return Hover{keyHover(*analysis.source(), values, perKey->key), range};
  }
  // A reserved key is reserved wherever the walk reads keys.
  if (context.role == Role::TransformRoot || context.role == Role::Transform ||
      context.role == Role::HashTransform || context.role == Role::ListTransform) {
    if (const NameDoc* doc = findNameDoc(NameKind::ReservedKey, name))
      return Hover{std::string(doc->markdown), range};
  }
  return std::nullopt;
}

std::vector<Place> definition(const Documents& documents, TextPosition position) {
  std::vector<Place> places;
  if (documents.kind == DocumentKind::Source) {
    // From a source key to the per-key entries of its transform that walk
    // its hash: the transform read as when it is edited, this text its pair.
    const Analysis transform({DocumentKind::Transform, documents.pairText, documents.text});
    if (!transform.source()) return places;  // an empty source
    const std::optional<SourceKey> found =
        sourceKeyAt(*transform.source(), LineMap(documents.text).offsetOf(position));
    if (!found) return places;
    const Outline& outline = transform.outline();
    for (int e = 0; e < outline.size(); ++e) {
      if (outline[e].kind != Entry::Kind::Key || outline.name(e) != found->key) continue;
      const Context context = transform.contextIn(outline[e].parent);
      if (context.role == Role::HashTransform && context.nodes && context.nodes->has(found->hash))
        places.push_back({true, transform.lines().rangeOf(outline[e].begin, outline[e].end)});
    }
    return places;
  }
  const Analysis analysis(documents);
  const Cursor cursor = locate(analysis, position);
  if (cursor.entry < 0 || !cursor.inKeyName) return places;
  const Outline& outline = analysis.outline();
  const std::string_view name = outline.name(cursor.entry);
  if (!name.empty() && name[0] == '@') {
    const std::string_view callee = name.substr(1);
    // The bodies around the call first, then the top level, as a call
    // looks for its method.
    for (int scope = outline[cursor.entry].parent;; scope = outline[scope].parent) {
      for (int c = outline.firstChild(scope); c >= 0; c = outline[c].nextSibling) {
        if (outline[c].kind != Entry::Kind::Key || outline.name(c) != callee) continue;
        if (scope < 0 && analysis.isTransform() && isReservedKey(callee)) continue;
        places.push_back({false, analysis.lines().rangeOf(outline[c].begin, outline[c].end)});
        return places;
      }
      if (scope < 0) break;
    }
    return places;
  }
  if (const auto perKey = perKeyEntry(analysis, cursor)) {
    // The first ones in the source's order: a list of records would give
    // one a record, more than anyone looks through.
    constexpr std::size_t kMaxPlaces = 100;
    const SourceTree& tree = *analysis.source();
    for (int n : perKey->hashes) {
      forEachKey(tree, n, perKey->key, [&](std::string_view key, int) {
        const std::size_t at = tree.offsetOf(key);
        if (at != kNone && places.size() < kMaxPlaces)
          places.push_back({true, analysis.pairLines().rangeOf(at, at + key.size())});
      });
    }
  }
  return places;
}

}  // namespace kesp::lsp
