// SPDX-License-Identifier: MIT
// Scalar syntax: how a scalar's text as written relates to its value.
// None of these functions fails; every byte string is accepted.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kesp {

/// Receives one output byte of a scalar conversion.
using Yaml_ByteSink = void (*)(void* context, char byte);

/// Removes single and double quotes and resolves backslash escapes, handing
/// each byte of the value to sink.
void unquoteScalarTo(std::string_view text, Yaml_ByteSink sink, void* context);
/// Writes printable runs in single quotes and control bytes and the single
/// quote as \xHH escapes between them, handing each byte to sink.
void quoteScalarTo(std::string_view text, Yaml_ByteSink sink, void* context);

/// False when text has no quote and no backslash: its value is the text itself.
bool needsUnquoting(std::string_view text);
/// The value of a scalar as a view into its text, when resolving it needs
/// no copy: text without quotes or backslashes, or text wholly inside one
/// pair of quotes with nothing to resolve inside. Nothing otherwise.
std::optional<std::string_view> unquotedView(std::string_view text);
/// The value of a scalar written as text.
std::string unquoteScalar(std::string_view text);

/// A scalar's value: a view of its text when resolving needs no copy (most
/// scalars), otherwise a resolved copy kept here. Neither copied nor moved,
/// since the view may point into the object itself.
class ScalarValue {
 public:
  ScalarValue() = default;
  explicit ScalarValue(std::string_view text) { assign(text); }
  ScalarValue(const ScalarValue&) = delete;
  ScalarValue& operator=(const ScalarValue&) = delete;

  /// Makes this the value of a scalar written as text, and returns it.
  std::string_view assign(std::string_view text) {
    if (const std::optional<std::string_view> view = unquotedView(text)) {
      view_ = *view;
    } else {
      owned_ = unquoteScalar(text);
      view_ = owned_;
    }
    return view_;
  }
  /// The same for a text known to have no quote and no backslash when
  /// `plain` is true.
  std::string_view assign(std::string_view text, bool plain) {
    if (plain) return view_ = text;
    return assign(text);
  }
  std::string_view view() const { return view_; }

 private:
  std::string_view view_;
  std::string owned_;
};
/// The text that reads back through unquoteScalar as exactly `text`.
std::string quoteScalar(std::string_view text);
/// False for the empty text, "false" and "no" in any ASCII case, and "0".
bool parseBool(std::string_view text);

}  // namespace kesp
