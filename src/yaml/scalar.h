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
/// The text that reads back through unquoteScalar as exactly `text`.
std::string quoteScalar(std::string_view text);
/// False for the empty text, "false" and "no" in any ASCII case, and "0".
bool parseBool(std::string_view text);

}  // namespace kesp
