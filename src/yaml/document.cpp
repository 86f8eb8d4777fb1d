// SPDX-License-Identifier: MIT
// The C++ layer over the tree. Paths and positions are worked out only when
// an error or a caller asks for them, so a Node stays three pointers and a
// walk costs what a walk of the tree costs.
#include "yaml/document.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <ostream>
#include <sstream>
#include <system_error>

#include "yaml/arena.h"
#include "yaml/load.h"
#include "yaml/scalar.h"
#include "yaml/writer.h"

namespace kesp::yaml {
namespace {

std::string describePosition(const std::optional<Yaml_Position>& where) {
  if (!where) return {};
  return " (line " + std::to_string(where->line) + ", column " + std::to_string(where->column) +
         ")";
}

// The value of a hash entry: beside its key when the hash keeps its values
// so, which needs no table; through the table for a hash built from one.
const Yaml_Element* valueAt(const Yaml_Hash* hash, std::size_t index) {
  const Yaml_Items values = hash->getValues();
  // Equal sizes mean that the index fits both lists. Otherwise the lookup goes by key, and a key
  // that repeats yields the same child at each of its places.
  if (values.size() == hash->getKeys().size()) return values[index];
  return hash->get(hash->getKeys()[index]);
}

// "'TEXT'"; built by appending, which GCC 12's -Wrestrict does not misread.
std::string inQuotes(std::string_view text) {
  std::string result;
  result.reserve(text.size() + 2);
  result += '\'';
  result += text;
  result += '\'';
  return result;
}

// Guards the list steps of paths: from_chars alone would read "12ab" as 12 and leave the rest
// unnoticed. Empty text is refused too.
bool isDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Folds only the ASCII capitals of a, so b must already be in lower case: "TRUE" matches "true",
// but nothing can match a b that holds a capital.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (x != b[i]) return false;
  }
  return true;
}

// An integer as a sign and a magnitude: an optional "+" or "-", then
// decimal digits, or "0x", "0o" or "0b" and digits of that base. No white
// space, no trailing text; false also when the magnitude passes 64 bits.
bool parseInteger(std::string_view text, bool& negative, std::uint64_t& magnitude) {
  negative = false;
  // Takes one sign at most; it is kept apart from the digits because the magnitude is unsigned and
  // each target type has its own limit for negatives.
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  // More than two characters are needed, so a bare "0x" stays in base 10 and fails at the "x".
  // "0x1F" becomes "1F" in base 16, which is 31; a leading zero without a mark stays decimal, so
  // "010" is 10.
  if (text.size() > 2 && text[0] == '0') {
    const char mark = text[1];
    if (mark == 'x' || mark == 'X') base = 16;
    else if (mark == 'o' || mark == 'O') base = 8;
    else if (mark == 'b' || mark == 'B') base = 2;
    if (base != 10) text.remove_prefix(2);
  }
  // from_chars would take a second sign after the prefix.
  if (text.empty() || text[0] == '+' || text[0] == '-') return false;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, magnitude, base);
  // Both tests count: "12ab" parses without an error but stops early, while a magnitude too large
  // for 64 bits sets the error.
  return error == std::errc() && stop == end;
}

// Shared by the four integer forms of as(). It parses into a sign and 64 bits whatever T is, then
// checks the range of T, so a value that does not fit is reported rather than cut short. Each path
// that does not return a value ends in fail().
template <class T>
T convertInteger(const Node& node, std::string_view wanted) {
  const std::string value = node.as<std::string>();
  bool negative = false;
  std::uint64_t magnitude = 0;
  if (parseInteger(value, negative, magnitude)) {
    if constexpr (std::is_signed_v<T>) {
      // A negative value may reach one further than a positive one: for int32 the limit is
      // 2147483647, or 2147483648 after a "-", which lets "-2147483648" through.
      const std::uint64_t limit = std::uint64_t(std::numeric_limits<T>::max()) + (negative ? 1 : 0);
      if (magnitude <= limit)
        return T(negative ? std::int64_t(0 - magnitude) : std::int64_t(magnitude));
    } else {
      // "-0" is accepted for unsigned types, while any other negative value is refused instead of
      // wrapping round.
      if ((!negative || magnitude == 0) && magnitude <= std::numeric_limits<T>::max())
        return T(magnitude);
    }
  }
  node.fail(inQuotes(value) + " is not " + std::string(wanted));
}

// "an int16", "a uint8": the names the messages give a type by its width.
std::string widthName(bool isSigned, std::size_t bytes) {
  return (isSigned ? "an int" : "a uint") + std::to_string(bytes * 8);
}

// The tree below `node` through the writer's calls: a hash's entries by
// name, a list's items unnamed, scalars as written.
void writeTree(Yaml_Writer& writer, std::string_view name, const Yaml_Element* node) {
  if (node->isHash()) {
    const auto* hash = static_cast<const Yaml_Hash*>(node);
    writer.beginHash(name);
    for (std::size_t i = 0; i < hash->getKeys().size(); ++i)
      writeTree(writer, hash->getKeys()[i], valueAt(hash, i));
    writer.endBlock();
  } else if (node->isList()) {
    writer.beginList(name);
    for (const Yaml_Element* item : node->getItems()) writeTree(writer, {}, item);
    writer.endBlock();
  } else {
    writer.writeField(name, node->getText());
  }
}

}  // namespace

// --- Node ------------------------------------------------------------------

std::string_view Node::kindName() const {
  if (!element_) return "nothing";
  if (element_->isHash()) return "hash";
  if (element_->isList()) return "list";
  return "scalar";
}

std::size_t Node::size() const {
  if (isHash()) return static_cast<const Yaml_Hash*>(element_)->getKeys().size();
  if (isList()) return element_->getItems().size();
  return 0;
}

Node Node::find(std::string_view key) const {
  // The tree's get() throws for a node that is not a hash, so this test is what turns a wrong kind
  // into the empty handle.
  if (!isHash()) return {};
  const Yaml_Element* child = element_->get(key);
  return child ? Node(child, *this) : Node();
}

Node Node::find(std::size_t index) const {
  if (!isList()) return {};
  const Yaml_Items items = element_->getItems();
  return index < items.size() ? Node(items[index], *this) : Node();
}

// An empty path, or one made of slashes only, gives this node itself. The loop stops at the first
// empty handle, so the remaining steps are not looked at.
Node Node::findPath(std::string_view path) const {
  Node node = *this;
  while (node && !path.empty()) {
    const std::size_t slash = path.find('/');
    // Cuts off the first step: "servers/0/port" gives "servers" and leaves "0/port". Without a
    // slash, substr takes the whole rest and the path becomes empty, which ends the loop.
    const std::string_view step = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    if (step.empty()) continue;  // a leading, trailing or doubled "/"
    if (node.isList()) {
      // An index too large for size_t makes from_chars report an error and counts as not found,
      // like a step that is not a number.
      std::size_t index = 0;
      if (!isDigits(step) ||
          std::from_chars(step.data(), step.data() + step.size(), index).ec != std::errc())
        return {};
      node = node.find(index);
    } else {
      node = node.find(step);
    }
  }
  return node;
}

// The kind is checked before the lookup so that the message can tell a wrong kind from a missing
// key. The path in the error is that of this hash, with the key named in the text after it.
Node Node::at(std::string_view key) const {
  if (!isHash()) failKind("a hash");
  const Node child = find(key);
  if (!child) fail("no key " + inQuotes(key));
  return child;
}

Node Node::at(std::size_t index) const {
  if (!isList()) failKind("a list");
  const Node child = find(index);
  if (!child)
    fail("no item " + std::to_string(index) + " (the list has " + std::to_string(size()) + ")");
  return child;
}

// Walks as findPath does, but through at(), so the error comes from the node where the walk
// stopped and its path shows how far it got.
Node Node::atPath(std::string_view path) const {
  Node node = *this;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view step = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    if (step.empty()) continue;
    // The kind of the node, not the look of the step, decides how a step is read: "0" is an index
    // on a list but a key on a hash.
    if (node.isList()) {
      std::size_t index = 0;
      if (!isDigits(step) ||
          std::from_chars(step.data(), step.data() + step.size(), index).ec != std::errc())
        node.fail(inQuotes(step) + " is not an index of a list");
      node = node.at(index);
    } else {
      node = node.at(step);
    }
  }
  return node;
}

ItemRange Node::items() const {
  if (!isList()) failKind("a list");
  return ItemRange(element_->getItems(), *this);
}

EntryRange Node::entries() const {
  if (!isHash()) failKind("a hash");
  return EntryRange(static_cast<const Yaml_Hash*>(element_), *this);
}

std::vector<Entry> Node::tableEntries() const {
  if (!isHash()) failKind("a hash");
  std::vector<Entry> entries;
  // The handles are made with this node as context, so they carry the same root and line index and
  // can report their own paths and positions.
  element_->getMap().forEach([&](std::string_view key, const Yaml_Element* value) {
    entries.push_back({key, Node(value, *this)});
    return true;
  });
  return entries;
}

std::string_view Node::text() const {
  if (!isScalar()) failKind("a scalar");
  return element_->getText();
}

template <>
std::string Node::as<std::string>() const {
  if (!isScalar()) failKind("a scalar");
  return element_->getString();
}

template <>
std::int32_t Node::as<std::int32_t>() const {
  return convertInteger<std::int32_t>(*this, "an int32");
}
template <>
std::int64_t Node::as<std::int64_t>() const {
  return convertInteger<std::int64_t>(*this, "an int64");
}
template <>
std::uint32_t Node::as<std::uint32_t>() const {
  return convertInteger<std::uint32_t>(*this, "a uint32");
}
template <>
std::uint64_t Node::as<std::uint64_t>() const {
  return convertInteger<std::uint64_t>(*this, "a uint64");
}

// Decimal or exponent forms as from_chars reads them, with an optional "+",
// and ".inf", "-.inf", ".nan" as YAML writes them. A value too large for a
// double fails rather than becoming infinite.
template <>
double Node::as<double>() const {
  // Converts the result of getString() rather than text(), so a quoted number is read without its
  // quotes. The string has to outlive the view made of it below.
  const std::string value = as<std::string>();
  std::string_view text = value;
  if (equalsIgnoringCase(text, ".inf") || equalsIgnoringCase(text, "+.inf"))
    return std::numeric_limits<double>::infinity();
  if (equalsIgnoringCase(text, "-.inf")) return -std::numeric_limits<double>::infinity();
  if (equalsIgnoringCase(text, ".nan")) return std::numeric_limits<double>::quiet_NaN();
  // from_chars does not accept a leading "+", so it is dropped here. "+-1" keeps its plus and is
  // therefore refused, and a lone "+" is left to fail as well.
  if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
  double result = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, result);
  if (text.empty() || error != std::errc() || stop != end)
    fail(inQuotes(value) + " is not a double");
  return result;
}

// true, yes, on, 1 and false, no, off, 0, in any case; nothing else.
template <>
bool Node::as<bool>() const {
  const std::string value = as<std::string>();
  for (std::string_view word : {"true", "yes", "on", "1"})
    if (equalsIgnoringCase(value, word)) return true;
  for (std::string_view word : {"false", "no", "off", "0"})
    if (equalsIgnoringCase(value, word)) return false;
  fail(inQuotes(value) + " is not a bool");
}

// Through the 64-bit conversions, so that the accepted forms are theirs,
// then against the width's range; a value out of it is named like one that
// does not convert at all.
std::int64_t Node::asSigned(std::size_t bytes) const {
  const std::string wanted = widthName(true, bytes);
  const std::int64_t value = convertInteger<std::int64_t>(*this, wanted);
  const int bits = int(bytes * 8);
  if (bits < 64) {
    const std::int64_t max = (std::int64_t{1} << (bits - 1)) - 1;
    if (value > max || value < -max - 1) fail(inQuotes(as<std::string>()) + " is not " + wanted);
  }
  return value;
}

std::uint64_t Node::asUnsigned(std::size_t bytes) const {
  const std::string wanted = widthName(false, bytes);
  const std::uint64_t value = convertInteger<std::uint64_t>(*this, wanted);
  const int bits = int(bytes * 8);
  if (bits < 64 && value > (std::uint64_t{1} << bits) - 1)
    fail(inQuotes(as<std::string>()) + " is not " + wanted);
  return value;
}

// A double's forms; a finite value beyond a float's range fails rather than
// becoming infinite. Within it, the nearest float.
float Node::asFloat() const {
  double value = 0;
  try {
    value = as<double>();
  } catch (const DataError&) {
    if (!isScalar()) throw;
    fail(inQuotes(as<std::string>()) + " is not a float");
  }
  if (std::isfinite(value) && std::fabs(value) > double(std::numeric_limits<float>::max()))
    fail(inQuotes(as<std::string>()) + " is not a float");
  return float(value);
}

// The value where the text holds it as it is: a plain scalar's text, or
// what stands between a quoted scalar's quotes when nothing there is
// escaped or folded. No copy is made, so nothing else can be handed out.
std::string_view Node::asView() const {
  if (!isScalar()) failKind("a scalar");
  const std::string_view written = element_->getText();
  if (element_->isPlain()) return written;
  const std::string value = element_->getString();
  if (value == written) return written;
  if (written.size() >= 2 && (written[0] == '\'' || written[0] == '"') &&
      written.substr(1, written.size() - 2) == value)
    return written.substr(1, written.size() - 2);
  fail(inQuotes(written) + " is not a string_view: its value is not in the text as it is");
}

bool Node::isAbsentOrEmpty() const {
  return !element_ || (element_->isScalar() && element_->getText().empty());
}

std::string Node::toYaml() const {
  if (!element_) return {};
  if (element_->isScalar()) return std::string(element_->getText()) + "\n";
  Yaml_Writer writer("", Yaml_WriterStyle{});
  writeTree(writer, {}, element_);
  // Without the header line and the blank line after it.
  const std::string_view header = "---\n\n";
  std::string_view lines = writer.output();
  if (lines.substr(0, header.size()) == header) lines.remove_prefix(header.size());
  return std::string(lines);
}

std::ostream& operator<<(std::ostream& out, const Node& node) { return out << node.toYaml(); }

std::optional<Yaml_Position> Node::position() const {
  if (!element_ || !lines_) return std::nullopt;
  const std::string_view anchor = Yaml_anchorOf(element_);
  // Only an anchor inside the indexed text has an offset there, so this must be tested before
  // offsetOf is called.
  if (!lines_->contains(anchor)) return std::nullopt;
  return lines_->position(lines_->offsetOf(anchor));
}

// Nodes keep no link to their parent, so each step is found by searching from the root. For item 1
// of the list under "a", the steps collected are "1" and "a", and the result is "/a/1".
std::string Node::path() const {
  if (!element_) return "?";
  // Steps from the node up to the root; only errors ask, so a search of the
  // tree per step is cheap enough.
  std::vector<std::string> steps;
  const Yaml_Element* node = element_;
  while (node != root_) {
    const Yaml_Place place = Yaml_placeOf(root_, node);
    // A node that cannot be reached from root_ has no path; "?" is returned, since the loop would
    // otherwise have no parent to go on with.
    if (!place.parent) return "?";
    if (place.parent->isHash()) {
      steps.emplace_back(place.key);
    } else {
      const Yaml_Items items = place.parent->getItems();
      std::size_t i = 0;
      while (i < items.size() && items[i] != node) ++i;
      steps.push_back(std::to_string(i));
    }
    node = place.parent;
  }
  if (steps.empty()) return "/";
  std::string path;
  // The steps were collected from the node upwards, so they are joined from last to first. The
  // decrement in the test lets the unsigned index reach 0 and stop without wrapping.
  for (std::size_t i = steps.size(); i-- > 0;) path += "/" + steps[i];
  return path;
}

void Node::fail(std::string_view what) const { throw error(what); }

// The path and position are worked out once and stored in the exception beside the message. The
// exception thus stays readable after the tree is gone.
DataError Node::error(std::string_view what) const {
  const std::optional<Yaml_Position> where = position();
  std::string at = path();
  return DataError(at + ": " + std::string(what) + describePosition(where), at, where);
}

// The empty handle has a message of its own, because the wording below would read "found a
// nothing".
void Node::failKind(std::string_view wanted) const {
  if (!element_)
    throw DataError("?: expected " + std::string(wanted) + ", found nothing", "?", std::nullopt);
  fail("expected " + std::string(wanted) + ", found a " + std::string(kindName()));
}

// Called by the iterator on each dereference, so the entry is built anew each time. The index is
// not checked and must be below size().
Entry EntryRange::at(std::size_t index) const {
  return {hash_->getKeys()[index], Node(valueAt(hash_, index), owner_)};
}

// --- Document --------------------------------------------------------------

struct Document::State {
  // lines is built over the member, not over t, which has been moved from by then. State lives on
  // the heap and is not moved itself, so the views into text hold even for a short string stored
  // inside the string object.
  explicit State(std::string t) : text(std::move(t)), lines(text) {}
  // Declared in this order so the views into text are made after it and the
  // arena's nodes are gone before it.
  std::string text;
  Yaml_LineIndex lines;
  Arena arena;
  const Yaml_Element* root = nullptr;
};

Document& Document::operator=(Document&& other) noexcept {
  if (this != &other) {
    delete state_;
    state_ = other.state_;
    other.state_ = nullptr;
  }
  return *this;
}
Document::~Document() { delete state_; }

Document Document::load(std::string text, std::string_view expectedTag) {
  auto state = std::make_unique<State>(std::move(text));
  try {
    state->root = loadYaml(expectedTag, state->text, state->arena);
  } catch (const Yaml_Error& e) {
    std::optional<Yaml_Position> where;
    if (e.offset() != Yaml_Error::kNoOffset) where = state->lines.position(e.offset());
    std::string message = e.getMessage();
    if (where)
      message +=
          " at line " + std::to_string(where->line) + ", column " + std::to_string(where->column);
    throw ParseError(message, e.getMessage(), where);
  }
  return Document(state.release());
}

Document Document::loadFile(const std::string& path, std::string_view expectedTag) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FileException(path + ": " + std::strerror(errno));
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) throw FileException(path + ": read error");
  try {
    return load(std::move(content).str(), expectedTag);
  } catch (const ParseError& e) {
    throw ParseError(path + ": " + e.getMessage(), e.reason(), e.position());
  }
}

Node Document::root() const& { return state_ ? Node(state_->root, &state_->lines) : Node(); }

std::string_view Document::text() const& {
  return state_ ? std::string_view(state_->text) : std::string_view{};
}

Yaml_Position Document::position(std::size_t offset) const {
  return state_ ? state_->lines.position(offset) : Yaml_Position{};
}

}  // namespace kesp::yaml
