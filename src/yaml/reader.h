// SPDX-License-Identifier: MIT
// Yaml_Reader: the scanner behind an interface that raises Yaml_Error with
// a fixed message for every failure, and the reading side of Yaml_IO.
#pragma once

#include <string>
#include <string_view>

#include "yaml/io.h"
#include "yaml/scanner.h"
#include "yaml/token.h"

namespace kesp {

class Yaml_Reader : public Yaml_IO {
 public:
  /// Reads the header and the first token, then checks the type tag.
  /// "YAML Initialization Error" when the header or first token cannot be
  /// read; "YAML Type Error" when expectedTag is not empty and differs.
  Yaml_Reader(std::string_view expectedTag, std::string_view text);
  Yaml_Reader(const Yaml_Reader&) = delete;
  Yaml_Reader& operator=(const Yaml_Reader&) = delete;
  ~Yaml_Reader() override;

  /// Next token; "YAML Error" on a syntax error.
  virtual void next();
  /// Past the current element; "YAML Structure Error" on a syntax error.
  virtual void skip();
  virtual std::string_view getTag() const { return scanner_.tag; }
  virtual const Yaml_Token& getToken() const { return scanner_.token; }
  virtual std::string_view getKey() const { return scanner_.token.key; }
  virtual std::string_view getValueText() const { return scanner_.token.value; }
  /// The current value with quotes and escapes resolved.
  virtual std::string getValueString() const;
  virtual std::string_view getSkippedText() const { return scanner_.token.skipped; }

  // Reading side of Yaml_IO: the named operations act only when the current
  // token's key equals the name, and never advance.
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

 protected:
  /// The scanner behind the tokens, for a reader of kesp's own that reads
  /// ahead of them (the loader's entry run).
  Yaml_Scanner& scanner() { return scanner_; }

 private:
  Yaml_Scanner scanner_;
  std::string_view text_;
};

}  // namespace kesp
