// SPDX-License-Identifier: MIT
// The token loop of yaml_roundtrip: every token a reader produces, given in
// turn to a writer made with the document's tag.
#pragma once

#include <string>
#include <string_view>

#include <kesp/yaml.h>

namespace roundtrip {

/// The writer's text for `text`; raises what the reader or writer raises.
inline std::string rewrite(std::string_view text) {
  kesp::Yaml_Reader reader("", text);         // any type tag
  kesp::Yaml_Writer writer(reader.getTag());  // keep the document's tag
  for (;;) {
    writer.emit(reader.getToken());  // End writes nothing
    if (reader.getToken().kind == kesp::End) break;
    reader.next();
  }
  return writer.getOutput();
}

}  // namespace roundtrip
