// SPDX-License-Identifier: MIT
// Yaml_Writer: the emitter behind an interface that raises Yaml_Error for
// every failure, and the writing side of Yaml_IO. Output stays in memory
// until the caller takes it with getOutput.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include "yaml/emitter.h"
#include "yaml/io.h"
#include "yaml/token.h"

namespace kesp {

/// The layout of a writer's lines beside the fixed one (one tab, CR LF).
struct Yaml_WriterStyle {
  std::string_view indent = "  ";  // written once per level below the outermost
  std::string_view lineEnd = "\n";
};

class Yaml_Writer : public Yaml_IO {
 public:
  /// Writes the header for `tag` (none when empty), indenting by one tab and
  /// ending lines with CR LF; "YAML Writer Initialization Error" on failure.
  explicit Yaml_Writer(std::string_view tag);
  /// The same with the given indentation and line end (both copied).
  Yaml_Writer(std::string_view tag, const Yaml_WriterStyle& style);
  Yaml_Writer(const Yaml_Writer&) = delete;
  Yaml_Writer& operator=(const Yaml_Writer&) = delete;
  ~Yaml_Writer() override;

  /// Writes one token; "YAML Output Error" when the emitter refuses it. The
  /// bytes written before the failure stay and the writer stays usable.
  virtual void emit(const Yaml_Token& token);
  /// A Scalar line: name and value exactly as given (no quoting).
  virtual void writeField(std::string_view name, std::string_view value);
  /// Opens a list; the name is written only inside a hash.
  virtual void beginList(std::string_view name);
  /// Opens a hash; the name is written only inside a hash.
  virtual void beginHash(std::string_view name);
  /// Closes the innermost collection; "YAML Output Error" at depth 0.
  virtual void endBlock();
  /// A copy of everything written so far.
  virtual std::string getOutput() const;
  /// Everything written so far, without a copy; valid until the next write.
  std::string_view output() const;
  /// Writes everything written so far to `out`.
  void writeTo(std::ostream& out) const;

  // Writing side of Yaml_IO: every value is read, never changed; strings and
  // characters are quoted, numbers and booleans written bare.
  void ioString(std::string_view name, std::string& value) override;
  void ioChar(std::string_view name, std::uint32_t& value) override;
  void ioInt(std::string_view name, std::int32_t& value) override;
  void ioUint(std::string_view name, std::uint32_t& value) override;
  void ioBool(std::string_view name, bool& value) override;
  void ioUbyte(std::string_view name, std::uint8_t& value) override;
  void ioList(std::string_view name, Yaml_SetLength setLength, Yaml_GetLength getLength,
              Yaml_ItemCallback item) override;
  void ioItem(std::string& value) override;
  void ioHash(Yaml_BodyCallback body) override;

 private:
  Yaml_Emitter emitter_;
};

}  // namespace kesp
