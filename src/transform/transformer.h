// SPDX-License-Identifier: MIT
// The transform engine: applies a transform document to a source document
// and writes the generated lines.
#pragma once

#include <string>

#include "runner/output_sink.h"
#include "transform/messages.h"
#include "yaml/element.h"
#include "yaml/error.h"

namespace kesp {

/// A selection failure of the walk, or the end of a run asked by "kes-error".
class YamlTransformError : public Error {
 public:
  explicit YamlTransformError(std::string message) : Error(std::move(message)) {}
};

/// Walks sourceDoc under the control of transformDoc: finished lines go to
/// textSink, warning and error lines to messageSink. Exceptions pass through.
void runTransform(const Yaml_Element* transformDoc, const Yaml_Element* sourceDoc,
                  OutputSink textSink, OutputSink messageSink);

}  // namespace kesp
