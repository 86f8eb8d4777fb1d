// SPDX-License-Identifier: MIT
// The writer: Yaml_Emitter with exceptions, and Yaml_IO fields as lines.
#include "yaml/writer.h"

#include <ostream>
#include <string>

#include "yaml/error.h"
#include "yaml/scalar.h"

namespace kesp {
namespace {

// UTF-8 bytes of a code point; surrogates are encoded like any other value,
// and a value past U+10FFFF has no encoding at all.
std::string encodeUtf8(std::uint32_t code) {
  std::string out;
  // The branches run from the shortest form up, so each value takes the first range that holds it,
  // and up to 0x7F the byte is the code itself.
  if (code <= 0x7F) {
    out += char(code);
  } else if (code <= 0x7FF) {
    // Shifts bind tighter than '|', so the lead byte is 0xC0 | (code >> 6). U+00E9 gives 0xC0 | 3
    // = 0xC3, then 0x80 | 0x29 = 0xA9.
    out += char(0xC0 | code >> 6);
    out += char(0x80 | (code & 0x3F));
  } else if (code <= 0xFFFF) {
    // U+20AC gives 0xE0 | 2 = 0xE2, then 0x82 and 0xAC from the two lower groups of six bits.
    out += char(0xE0 | code >> 12);
    out += char(0x80 | (code >> 6 & 0x3F));
    out += char(0x80 | (code & 0x3F));
  } else if (code <= 0x10FFFF) {
    out += char(0xF0 | code >> 18);
    out += char(0x80 | (code >> 12 & 0x3F));
    out += char(0x80 | (code >> 6 & 0x3F));
    out += char(0x80 | (code & 0x3F));
  }
  // A value that matched no branch leaves this empty, so ioChar then quotes an empty string.
  return out;
}

// The token holds views, not copies: the texts behind key and value must live until emit returns.
// Temporaries passed within the same full expression do.
Yaml_Token makeToken(Yaml_TokenKind kind, std::string_view key, std::string_view value = {}) {
  Yaml_Token token;
  token.key = key;
  token.value = value;
  token.kind = kind;
  return token;
}

}  // namespace

Yaml_Writer::Yaml_Writer(std::string_view tag) {
  if (!emitterInit(emitter_, "\t", "\r\n", tag)) {
    throwYamlError(yaml_messages::kWriterInitialization);
  }
}

Yaml_Writer::Yaml_Writer(std::string_view tag, const Yaml_WriterStyle& style) {
  if (!emitterInit(emitter_, style.indent, style.lineEnd, tag)) {
    throwYamlError(yaml_messages::kWriterInitialization);
  }
}

Yaml_Writer::~Yaml_Writer() { emitterRelease(emitter_); }

// The field, list, hash and end calls all pass through here, which turns the emitter's false into
// an exception in one place; an override sees their tokens too.
void Yaml_Writer::emit(const Yaml_Token& token) {
  if (!emitterEmit(emitter_, token)) throwYamlError(yaml_messages::kOutput);
}

void Yaml_Writer::writeField(std::string_view name, std::string_view value) {
  emit(makeToken(Scalar, name, value));
}

void Yaml_Writer::beginList(std::string_view name) { emit(makeToken(BeginList, name)); }

void Yaml_Writer::beginHash(std::string_view name) { emit(makeToken(BeginHash, name)); }

void Yaml_Writer::endBlock() { emit(makeToken(EndBlock, {})); }

std::string Yaml_Writer::getOutput() const {
  return std::string(emitter_.buffer, std::size_t(emitter_.bufferLength));
}

std::string_view Yaml_Writer::output() const {
  return std::string_view(emitter_.buffer, std::size_t(emitter_.bufferLength));
}

void Yaml_Writer::writeTo(std::ostream& out) const {
  out.write(emitter_.buffer, std::streamsize(emitter_.bufferLength));
}

void Yaml_Writer::ioString(std::string_view name, std::string& value) {
  writeField(name, quoteScalar(value));
}

void Yaml_Writer::ioChar(std::string_view name, std::uint32_t& value) {
  writeField(name, quoteScalar(encodeUtf8(value)));
}

void Yaml_Writer::ioInt(std::string_view name, std::int32_t& value) {
  writeField(name, std::to_string(value));
}

void Yaml_Writer::ioUint(std::string_view name, std::uint32_t& value) {
  writeField(name, std::to_string(value));
}

void Yaml_Writer::ioBool(std::string_view name, bool& value) {
  writeField(name, value ? "true" : "false");
}

void Yaml_Writer::ioUbyte(std::string_view name, std::uint8_t& value) {
  // Widened so that the byte is written as a number: 65 comes out as the digits "65", not as a
  // letter.
  writeField(name, std::to_string(unsigned(value)));
}

// The length setter stays unnamed because writing only asks for the length. It is asked once,
// before the first item, so items added by a callback are not visited; a length of 0 writes an
// opening directly followed by its end.
void Yaml_Writer::ioList(std::string_view name, Yaml_SetLength, Yaml_GetLength getLength,
                         Yaml_ItemCallback item) {
  beginList(name);
  const std::int32_t length = getLength.function(getLength.context);
  for (std::int32_t i = 0; i < length; ++i) item.function(item.context, i);
  endBlock();
}

void Yaml_Writer::ioItem(std::string& value) { writeField({}, quoteScalar(value)); }

// The hash is opened without a name, as an item of a list; the body callback writes its fields
// through this same writer before the block is closed.
void Yaml_Writer::ioHash(Yaml_BodyCallback body) {
  beginHash({});
  body.function(body.context);
  endBlock();
}

}  // namespace kesp
