// SPDX-License-Identifier: MIT
// The writing side, three ways (the first input byte chooses):
// - a document read token by token and emitted again reads back as the
//   same kinds, keys, values and comment lines wherever that is promised;
// - arbitrary operation sequences on a Yaml_Emitter and a Yaml_Writer give
//   byte for byte the output of a plain restatement of the writing rules,
//   fail exactly where those rules refuse, and stay usable after a failure;
// - an object read through Yaml_IO, written and read again, is unchanged.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "yaml/emitter.h"
#include "yaml/load.h"
#include "yaml/reader.h"
#include "yaml/scalar.h"
#include "yaml/writer.h"

namespace kesp::fuzz {
namespace {

// Bytes of the input taken one field at a time; zeros once it runs out.
class Input {
 public:
  // The bytes are borrowed, so views returned by text() last as long as the fuzzer's buffer.
  Input(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
  bool empty() const { return p_ == end_; }
  std::uint8_t byte() { return p_ < end_ ? *p_++ : 0; }
  // One byte gives the length, then that many bytes follow, cut to what is left. With maxLength 6,
  // a length byte of 9 takes 9 % 7 = 2 bytes.
  std::string_view text(std::size_t maxLength) {
    std::size_t n = byte() % (maxLength + 1);
    if (n > std::size_t(end_ - p_)) n = std::size_t(end_ - p_);
    std::string_view t(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return t;
  }
  std::string_view rest() { return text(std::size_t(end_ - p_)); }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

// ---- reader to writer ---------------------------------------------------

struct Copied {
  Yaml_TokenKind kind;
  // Owned strings, so a token can be kept after the reader has moved on or is gone.
  std::string key, value, skipped;
};

// Line breaks as LF, and a final one where the last line has bytes: how
// comment lines compare once the writer has given them its own line ends.
std::string commentLines(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      // CR LF counts as one break, so "a\r\nb" becomes "a\nb\n".
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += '\n';
    } else {
      out += text[i];
    }
  }
  if (!out.empty() && out.back() != '\n') out += '\n';
  return out;
}

// Collects every token including End. ok is set last, so an exception on the way leaves it false,
// with tokens holding just the part read before.
bool readTokens(std::string_view text, std::vector<Copied>& tokens, std::string& tag) {
  bool ok = false;
  onlyKespExceptions([&] {
    Yaml_Reader reader("", text);
    tag = reader.getTag();
    for (;;) {
      const Yaml_Token& t = reader.getToken();
      tokens.push_back({t.kind, std::string(t.key), std::string(t.value), std::string(t.skipped)});
      if (t.kind == End) break;
      reader.next();
    }
    ok = true;
  });
  return ok;
}

// Reads the text into tokens, decides from them whether the copy must read back the same, emits
// them through a Yaml_Writer, then reads the output and compares it token by token. A text the
// reader refuses ends the test early.
void copyThroughWriter(std::string_view text) {
  std::vector<Copied> tokens;
  std::string tag;
  if (!readTokens(text, tokens, tag)) return;

  // Where the copy is promised to read back the same: hash entries named,
  // list items unnamed, and no block literal below the top level (only a
  // block literal holds a line break or begins with a space).
  bool promised = true;
  // The kinds of the containers around the current token. A container is judged before it is
  // pushed, so its key is checked against its parent.
  std::vector<Yaml_TokenKind> open;
  for (const Copied& t : tokens) {
    if (!open.empty() && (t.kind == Scalar || t.kind == BeginHash || t.kind == BeginList)) {
      // Both sides are truth values: equal means a hash entry without a key, or a list item with
      // one.
      if ((open.back() == BeginHash) == t.key.empty()) promised = false;
      if (t.kind == Scalar && (t.value.find_first_of("\r\n") != std::string::npos ||
                               (!t.value.empty() && t.value[0] == ' '))) {
        promised = false;
      }
    }
    if (t.kind == BeginHash || t.kind == BeginList) open.push_back(t.kind);
    if (t.kind == EndBlock) open.pop_back();
  }

  std::string copy;
  // Stays false if the writer throws, which is accepted for documents outside the promise: they
  // are still written, but nothing more is asked of them.
  bool written = false;
  onlyKespExceptions([&] {
    Yaml_Writer writer(tag);
    for (const Copied& t : tokens) writer.emit(Yaml_Token{t.key, t.value, t.skipped, t.kind});
    copy = writer.getOutput();
    written = true;
  });
  if (!promised) return;
  FUZZ_CHECK(written);

  std::vector<Copied> again;
  std::string tagAgain;
  FUZZ_CHECK(readTokens(copy, again, tagAgain));
  FUZZ_CHECK(tagAgain == tag);
  FUZZ_CHECK(again.size() == tokens.size());
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Copied& a = tokens[i];
    const Copied& b = again[i];
    FUZZ_CHECK(a.kind == b.kind);
    // Closing tokens are compared by kind alone.
    if (a.kind == EndBlock || a.kind == End) continue;
    FUZZ_CHECK(commentLines(a.skipped) == commentLines(b.skipped));
    if (i == 0 && a.kind == Scalar) {
      // A top-level literal without a final line break gains one.
      std::string expected = a.value;
      // A value "abc" reads back as "abc\r\n", the line end being the writer's own. An empty value
      // stays empty, and one that already ends in CR or LF is unchanged.
      if (!expected.empty() && expected.back() != '\n' && expected.back() != '\r') expected += "\r\n";
      FUZZ_CHECK(b.value == expected);
      continue;
    }
    FUZZ_CHECK(a.key == b.key);
    FUZZ_CHECK(a.value == b.value);
  }
}

// ---- operations against a restatement of the rules ------------------------

class ModelEmitter {
 public:
  // The tag OBJ with line end "\n" gives "--- !OBJ\n\n"; an empty tag leaves just the dashes and
  // the two line ends.
  ModelEmitter(std::string_view unit, std::string_view lineEnd, std::string_view tag)
      : unit_(unit), lineEnd_(lineEnd) {
    out += "---";
    if (!tag.empty()) out.append(" !").append(tag);
    out.append(lineEnd_).append(lineEnd_);
  }

  // Appends what one token must produce and returns whether the token is accepted. The model can
  // go on after a refusal, and bytes appended before the refusal stay in out.
  bool emit(const Yaml_Token& t) {
    switch (t.kind) {
      case BeginHash:
      case BeginList:
        // A container at the top level has no line of its own, just its comments. Below that, the
        // parent's kind picks the form: "key:" in a hash, "-" in a list, where a key is dropped
        // without a refusal.
        if (!open.empty()) {
          indent();
          out += open.back() == BeginHash ? std::string(t.key) + ":" : std::string("-");
          out += lineEnd_;
        }
        comments(t.skipped);
        open.push_back(t.kind);
        return true;
      case EndBlock:
        if (open.empty()) return false;
        open.pop_back();
        return true;
      case Scalar:
        // With nothing open, a scalar becomes a block literal and its key is ignored, so it is
        // accepted with or without one.
        if (open.empty()) {
          comments(t.skipped);
          out.append("|").append(lineEnd_);
          if (!t.value.empty()) {
            out += t.value;
            if (t.value.back() != '\r' && t.value.back() != '\n') out += lineEnd_;
          }
          return true;
        }
        // Indentation comes before the key check, so a refused scalar still leaves its indentation
        // in out. The length comparison after each token depends on this order.
        indent();
        if ((open.back() == BeginHash) == t.key.empty()) return false;
        out += t.key.empty() ? std::string("- ") : std::string(t.key) + ": ";
        out.append(t.value).append(lineEnd_);
        comments(t.skipped);
        return true;
      // Accepted even while containers are open, and writes nothing.
      case End:
        return true;
      default:
        return false;
    }
  }

  // Public because the checks compare both with the real emitter after each step.
  std::string out;
  std::vector<Yaml_TokenKind> open;

 private:
  void indent() {
    // Starts at 1 because entries of the outermost container are not indented; with three
    // containers open, two units are written.
    for (std::size_t i = 1; i < open.size(); ++i) out += unit_;
  }
  // Copies comment text with every line break replaced by lineEnd_. If the first byte that is no
  // blank is not '#', a '#' is put before it: " a" becomes " #a" plus a line end. marker is kept
  // across line breaks, so at most one '#' is added per call.
  void comments(std::string_view text) {
    if (text.empty()) return;
    bool marker = false;
    bool lineHasBytes = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '\r' || c == '\n') {
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        out += lineEnd_;
        lineHasBytes = false;
        continue;
      }
      if (c == '#') marker = true;
      else if (c != ' ' && c != '\t' && !marker) {
        out += '#';
        marker = true;
      }
      out += c;
      lineHasBytes = true;
    }
    // A last line without a break gets one, even if it holds only blanks.
    if (lineHasBytes) out += lineEnd_;
  }

  std::string unit_, lineEnd_;
};

// Builds an arbitrary token, valid or not. Bytes below 245 pick from the table, where Scalar
// stands twice and so comes up more often: 10 % 7 = 3 is a Scalar. Higher bytes set the kind by
// number.
Yaml_Token tokenFrom(Input& in) {
  static constexpr Yaml_TokenKind kKinds[] = {BeginHash, BeginList, EndBlock, Scalar,
                                              Scalar,    End,       None};
  const std::uint8_t op = in.byte();
  Yaml_TokenKind kind = kKinds[op % std::size(kKinds)];
  if (op >= 252) kind = static_cast<Yaml_TokenKind>(std::int32_t(op) - 256);  // -4 .. -1
  else if (op >= 245) kind = static_cast<Yaml_TokenKind>(op - 239);            // 6 .. 12
  Yaml_Token t;
  t.kind = kind;
  t.key = in.text(6);
  t.value = in.text(12);
  // An even byte means no comment, and then no length byte is read for it.
  t.skipped = in.byte() & 1 ? in.text(12) : std::string_view();
  return t;
}

// Feeds the same tokens to the emitter and the model, and goes on after refusals. The loop ends
// because tokenFrom takes at least one byte each time.
void emitterAgainstModel(Input& in) {
  static constexpr std::string_view kUnits[] = {"\t", "  ", ""};
  static constexpr std::string_view kLineEnds[] = {"\r\n", "\n", ""};
  const std::string_view unit = kUnits[in.byte() % 3];
  const std::string_view lineEnd = kLineEnds[in.byte() % 3];
  const std::string_view tag = in.text(5);
  Yaml_Emitter e;
  FUZZ_CHECK(emitterInit(e, unit, lineEnd, tag));
  ModelEmitter model(unit, lineEnd, tag);
  std::string written(e.buffer, std::size_t(e.bufferLength));  // every byte as it was when written
  while (!in.empty()) {
    const Yaml_Token t = tokenFrom(in);
    const std::size_t before = std::size_t(e.bufferLength);
    FUZZ_CHECK(emitterEmit(e, t) == model.emit(t));
    // Depth and length are compared after refused tokens too, so a refusal must leave both sides
    // in the same state.
    FUZZ_CHECK(std::size_t(e.stackCount) == model.open.size());
    FUZZ_CHECK(std::size_t(e.bufferLength) == model.out.size());
    // Takes just the bytes this token added. The length check above has to come first, as it would
    // catch a buffer that had shrunk.
    written.append(e.buffer + before, std::size_t(e.bufferLength) - before);
  }
  FUZZ_CHECK(std::string_view(e.buffer, std::size_t(e.bufferLength)) == model.out);
  // The check before this one sees the final buffer; this one sees each byte as it first appeared.
  // Together they show that earlier output was not altered by the end.
  FUZZ_CHECK(written == model.out);
  emitterRelease(e);
  // The second release must be harmless.
  emitterRelease(e);
}

// The range picks the length, from one to four bytes: 0xE9 gives C3 A9. Surrogates are encoded
// like any other three-byte value, and anything above 0x10FFFF gives an empty string.
std::string utf8(std::uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += char(cp);
  } else if (cp < 0x800) {
    s += char(0xC0 | cp >> 6);
    s += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += char(0xE0 | cp >> 12);
    s += char(0x80 | (cp >> 6 & 0x3F));
    s += char(0x80 | (cp & 0x3F));
  } else if (cp <= 0x10FFFF) {
    s += char(0xF0 | cp >> 18);
    s += char(0x80 | (cp >> 12 & 0x3F));
    s += char(0x80 | (cp >> 6 & 0x3F));
    s += char(0x80 | (cp & 0x3F));
  }
  return s;
}

// High byte first, with zeros for missing bytes: 1, 2 and then the end of input give 0x01020000.
std::uint32_t word(Input& in) {
  std::uint32_t w = 0;
  for (int i = 0; i < 4; ++i) w = w << 8 | in.byte();
  return w;
}

// One Yaml_Writer operation, mirrored on the model; false when the writer
// refused it (the model must have refused it too).
struct WriterRun {
  Yaml_Writer writer{""};
  // Must match the indentation, line end and empty tag the writer starts with, or the outputs
  // differ from the first byte.
  ModelEmitter model{"\t", "\r\n", ""};
  // Borrowed, and to be set before the first operation.
  Input* in;
  // How many hash bodies are running; hash() uses it to bound the recursion.
  int nesting = 0;

  // Advances the model only; the result is the prediction handed to expect.
  bool field(std::string_view name, std::string_view value) {
    return model.emit(Yaml_Token{name, value, {}, Scalar});
  }

  // Runs a writer call that the model predicts will succeed or not.
  template <class Call>
  void expect(bool succeeds, Call&& call) {
    // Only Yaml_Error is caught. Anything else passes through and skips the final check, which
    // list() needs for the exception thrown by its item callback.
    bool threw = false;
    try {
      call();
    } catch (const Yaml_Error& e) {
      FUZZ_CHECK(e.getMessage() == yaml_messages::kOutput);
      threw = true;
    }
    FUZZ_CHECK(threw == !succeeds);
  }

  // Reads name and value for every operation, used or not. In each case the model's step is an
  // argument of expect while the writer's call waits inside the lambda, so the model always moves
  // first.
  void operation() {
    const std::uint8_t op = in->byte() % 12;
    std::string name(in->text(4));
    std::string value(in->text(8));
    switch (op) {
      case 0: {
        const Yaml_Token t = tokenFrom(*in);
        expect(model.emit(t), [&] { writer.emit(t); });
        break;
      }
      case 1: expect(field(name, value), [&] { writer.writeField(name, value); }); break;
      case 2:
        expect(model.emit(Yaml_Token{name, {}, {}, BeginList}), [&] { writer.beginList(name); });
        break;
      case 3:
        expect(model.emit(Yaml_Token{name, {}, {}, BeginHash}), [&] { writer.beginHash(name); });
        break;
      case 4: expect(model.emit(Yaml_Token{{}, {}, {}, EndBlock}), [&] { writer.endBlock(); }); break;
      case 5: expect(field(name, quoteScalar(value)), [&] { writer.ioString(name, value); }); break;
      case 6: {
        // The modulus lets through 256 values above 0x10FFFF. For these utf8 returns an empty
        // string, so an empty quoted scalar is expected.
        std::uint32_t cp = word(*in) % 0x110100;
        expect(field(name, quoteScalar(utf8(cp))), [&] { writer.ioChar(name, cp); });
        break;
      }
      case 7: {
        // Both numbers are read before either call, so the input is used up the same way whatever
        // the writer does.
        std::int32_t i = static_cast<std::int32_t>(word(*in));
        std::uint32_t u = word(*in);
        expect(field(name, std::to_string(i)), [&] { writer.ioInt(name, i); });
        expect(field(name, std::to_string(u)), [&] { writer.ioUint(name, u); });
        break;
      }
      case 8: {
        bool b = in->byte() & 1;
        std::uint8_t y = in->byte();
        expect(field(name, b ? "true" : "false"), [&] { writer.ioBool(name, b); });
        expect(field(name, std::to_string(unsigned(y))), [&] { writer.ioUbyte(name, y); });
        break;
      }
      // An unnamed scalar is refused directly inside a hash and accepted in a list or at the top
      // level.
      case 9: expect(field({}, quoteScalar(value)), [&] { writer.ioItem(value); }); break;
      case 10: list(name); break;
      case 11: hash(); break;
    }
  }

  // ioList over a few items; an item callback may throw a kesp exception,
  // which passes through and leaves the list open.
  void list(const std::string& name) {
    struct Items {
      WriterRun* run;
      // From -1 to 4; a negative length must act like an empty list.
      std::int32_t length;
      // From 0 to 7; a value not below length means that no item throws.
      std::int32_t throwAt;
      std::vector<std::string> values;
    } items{this, std::int32_t(in->byte() % 6) - 1, std::int32_t(in->byte() % 8), {}};
    for (std::int32_t i = 0; i < items.length; ++i) items.values.emplace_back(in->text(6));
    const bool opened = model.emit(Yaml_Token{name, {}, {}, BeginList});
    const auto getLength = [](void* c) { return static_cast<Items*>(c)->length; };
    const auto item = [](void* c, std::int32_t i) {
      auto* it = static_cast<Items*>(c);
      // Thrown before the model or the writer sees the item, so both hold the same items when the
      // list is left open.
      if (i == it->throwAt) throw Exception("item refused");
      FUZZ_CHECK(it->run->field({}, quoteScalar(it->values[std::size_t(i)])));
      it->run->writer.ioItem(it->values[std::size_t(i)]);
    };
    try {
      expect(opened, [&] {
        writer.ioList(name, nullptr, Yaml_GetLength{&items, getLength}, Yaml_ItemCallback{&items, item});
      });
      // The model closes its list only after ioList has returned normally; a throwing item skips
      // this step.
      if (opened) FUZZ_CHECK(model.emit(Yaml_Token{{}, {}, {}, EndBlock}));
    } catch (const Exception& e) {
      FUZZ_CHECK(e.getMessage() == "item refused");
      FUZZ_CHECK(opened && items.throwAt < items.length);
    }
  }

  // ioHash whose body runs a few further operations; one of them may close
  // the hash early, and then the closing step is the one that fails.
  void hash() {
    // Leaves before either side is touched, so they stay in step.
    if (nesting >= 8) return;
    FUZZ_CHECK(model.emit(Yaml_Token{{}, {}, {}, BeginHash}));
    const int count = in->byte() % 4;
    // The callback is a plain function pointer and cannot capture, so the run and the count travel
    // through the context.
    const auto body = [](void* c) {
      auto* run = static_cast<std::pair<WriterRun*, int>*>(c);
      ++run->first->nesting;
      for (int i = 0; i < run->second; ++i) run->first->operation();
      --run->first->nesting;
    };
    std::pair<WriterRun*, int> context{this, count};
    bool threw = false;
    try {
      writer.ioHash(Yaml_BodyCallback{&context, body});
    } catch (const Yaml_Error& e) {
      FUZZ_CHECK(e.getMessage() == yaml_messages::kOutput);
      threw = true;
    }
    // The model closes after the body, and its answer predicts the writer's closing step. If the
    // body closes this hash and nothing else is open, that step is refused; if an outer container
    // is open, the step closes that one instead and succeeds.
    FUZZ_CHECK(threw == !model.emit(Yaml_Token{{}, {}, {}, EndBlock}));
  }
};

// The limit of 400 counts top-level operations, not those run inside hash bodies. Lengths are
// compared after each one and the full text just once, which keeps long runs cheap.
void writerAgainstModel(Input& in) {
  WriterRun run;
  run.in = &in;
  for (int i = 0; i < 400 && !in.empty(); ++i) {
    run.operation();
    FUZZ_CHECK(run.writer.getOutput().size() == run.model.out.size());
  }
  FUZZ_CHECK(run.writer.getOutput() == run.model.out);
}

// ---- an object read, written and read again -------------------------------

struct Part {
  std::string name;
  std::int32_t size = 0;
  std::vector<std::string> tags;
  bool operator==(const Part&) const = default;
};

// A field added here must be added to objectFields too; otherwise it keeps its default in every
// copy and the comparison proves nothing about it.
struct Object {
  std::string s;
  std::uint32_t c = 'x';
  std::int32_t i = 0;
  std::uint32_t u = 0;
  bool b = false;
  std::uint8_t y = 0;
  std::vector<std::string> tags;
  std::vector<Part> parts;
  bool operator==(const Object&) const = default;
};

// Holds a pointer to v, which must outlive the call. The size is taken when the callback runs, so
// it reflects an earlier resize.
template <class Vector>
Yaml_GetLength lengthOf(Vector& v) {
  return {&v, [](void* c) { return static_cast<std::int32_t>(static_cast<Vector*>(c)->size()); }};
}
// c must be the vector itself, the context lengthOf supplies, and not the Fields of the item
// callback. A negative count is refused first, since the cast would turn it into a huge size.
template <class Vector>
void resize(void* c, std::int32_t n) {
  FUZZ_CHECK(n >= 0);
  static_cast<Vector*>(c)->resize(std::size_t(n));
}

// What a callback needs, passed as void*. target must point to the type that the receiving
// function casts it to.
struct Fields {
  Yaml_IO* io;
  void* target;
};

// Reads or writes the list depending on what io is. f lives on this stack frame, so the callbacks
// must not be kept after ioList returns.
void stringItems(Yaml_IO& io, std::string_view name, std::vector<std::string>& v) {
  Fields f{&io, &v};
  io.ioList(name, resize<std::vector<std::string>>, lengthOf(v),
            Yaml_ItemCallback{&f, [](void* c, std::int32_t i) {
                                auto* f = static_cast<Fields*>(c);
                                f->io->ioItem((*static_cast<std::vector<std::string>*>(f->target))[std::size_t(i)]);
                              }});
}

void partFields(void* c) {
  auto* f = static_cast<Fields*>(c);
  auto& p = *static_cast<Part*>(f->target);
  f->io->ioString("name", p.name);
  f->io->ioInt("size", p.size);
  stringItems(*f->io, "tags", p.tags);
}

// The same function serves reader and writer, so the names and order written are the ones asked
// for when reading.
void objectFields(void* c) {
  auto* f = static_cast<Fields*>(c);
  auto& o = *static_cast<Object*>(f->target);
  Yaml_IO& io = *f->io;
  io.ioString("s", o.s);
  io.ioChar("c", o.c);
  io.ioInt("i", o.i);
  io.ioUint("u", o.u);
  io.ioBool("b", o.b);
  io.ioUbyte("y", o.y);
  stringItems(io, "tags", o.tags);
  Fields parts{&io, &o.parts};
  io.ioList("parts", resize<std::vector<Part>>, lengthOf(o.parts),
            Yaml_ItemCallback{&parts, [](void* c, std::int32_t i) {
                                auto* f = static_cast<Fields*>(c);
                                // The element is looked up by index on each call, because resizing
                                // the vector may move its elements.
                                Fields part{f->io, &(*static_cast<std::vector<Part>*>(f->target))[std::size_t(i)]};
                                f->io->ioHash(Yaml_BodyCallback{&part, partFields});
                              }});
}

// Any text that reads as an Object is a test case; one the reader refuses is dropped. The object,
// not the text, is what must survive.
void objectRoundTrip(std::string_view text) {
  Object read;
  bool ok = false;
  onlyKespExceptions([&] {
    Yaml_Reader reader("", text);
    Fields f{&reader, &read};
    reader.ioHash(Yaml_BodyCallback{&f, objectFields});
    ok = true;
  });
  if (!ok) return;
  // The field calls take their values by mutable reference in both directions, so the writer works
  // on a copy that can be compared afterwards.
  Object copy = read;
  Yaml_Writer writer("OBJ");
  Fields w{&writer, &copy};
  writer.ioHash(Yaml_BodyCallback{&w, objectFields});
  FUZZ_CHECK(copy == read);  // writing changes nothing
  // Kept in a variable because the reader below parses this text and needs it to stay alive.
  const std::string written = writer.getOutput();
  Object again;
  // Outside onlyKespExceptions: having been written by the writer, this text must be read without
  // any exception.
  Yaml_Reader reader("OBJ", written);
  Fields r{&reader, &again};
  reader.ioHash(Yaml_BodyCallback{&r, objectFields});
  FUZZ_CHECK(again == read);
}

}  // namespace
}  // namespace kesp::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kesp::fuzz;
  // Without a first byte there is nothing to choose a test by.
  if (size == 0) return 0;
  // in and text cover the same bytes after the selector; each test uses one of them, as fields or
  // as a whole document.
  Input in(data + 1, size - 1);
  const std::string_view text = asText(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0: copyThroughWriter(text); break;
    case 1: emitterAgainstModel(in); break;
    case 2: writerAgainstModel(in); break;
    case 3: objectRoundTrip(text); break;
  }
  return 0;
}
