// SPDX-License-Identifier: MIT
// Yaml_IO: an object describes its fields once, through these nine
// operations, and the same routine reads them (Yaml_Reader) or writes them
// (Yaml_Writer).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kesp {

/// Sets the application list's length. It has no context of its own: the
/// reader calls it with the context of the matching Yaml_GetLength.
using Yaml_SetLength = void (*)(void* context, std::int32_t length);

/// The current length of the application's list.
struct Yaml_GetLength {
  void* context;
  std::int32_t (*function)(void* context);
};

/// Transfers item `index` of a list, by calling ioItem or ioHash.
struct Yaml_ItemCallback {
  void* context;
  void (*function)(void* context, std::int32_t index);
};

/// Makes the object's Yaml_IO calls for all of its fields.
struct Yaml_BodyCallback {
  void* context;
  void (*function)(void* context);
};

class Yaml_IO {
 public:
  virtual ~Yaml_IO() = default;
  virtual void ioString(std::string_view name, std::string& value) = 0;
  virtual void ioChar(std::string_view name, std::uint32_t& value) = 0;
  virtual void ioInt(std::string_view name, std::int32_t& value) = 0;
  virtual void ioUint(std::string_view name, std::uint32_t& value) = 0;
  virtual void ioBool(std::string_view name, bool& value) = 0;
  virtual void ioUbyte(std::string_view name, std::uint8_t& value) = 0;
  virtual void ioList(std::string_view name, Yaml_SetLength setLength, Yaml_GetLength getLength,
                      Yaml_ItemCallback item) = 0;
  virtual void ioItem(std::string& value) = 0;
  virtual void ioHash(Yaml_BodyCallback body) = 0;
};

}  // namespace kesp
