// SPDX-License-Identifier: MIT
// The seven directives that template programs call to reach the walk state,
// and their entry into the runner.
#include <optional>
#include <string>

#include "runner/context.h"
#include "transform/transformer.h"
#include "transform/walk.h"

namespace kesp {

namespace {

// The text of the "msg" visible from the call: its own argument first, then
// a variable of a calling context. Nothing when no context binds it; any
// other failure (a msg without text) passes through.
std::optional<std::string> visibleMessage(YamlLangContext& call) {
  try {
    return call.getVariable("msg")->getString();
  } catch (const YamlLangError&) {
    return std::nullopt;
  }
}

void report(const OutputSink& sink, YamlLangContext& call, std::string_view bare,
            std::string_view prefix) {
  if (std::optional<std::string> text = visibleMessage(call)) {
    sink(std::string(prefix) + *text);
  } else {
    sink(bare);
  }
}

}  // namespace

const Yaml_Element* WalkDirective::operator()(YamlLangContext& call) const {
  switch (kind) {
    case Key: run->emitText(run->currentKey); break;
    case Value: run->emitText(run->currentValue); break;
    case Indent: run->indent.push_back('\t'); break;
    case Float: run->setLineMode(false); break;
    case Skip: break;
    case Warning:
      report(run->messageSink, call, transform_messages::kWarning,
             transform_messages::kWarningPrefix);
      break;
    case Error:
      report(run->messageSink, call, transform_messages::kError, transform_messages::kErrorPrefix);
      throw YamlTransformError(std::string(transform_messages::kAborted));
  }
  return &falseValue;
}

void YamlTransformer::enterDirectives() {
  KeyTable<BuiltInCallback>& table = langRunner.callbacks;
  table.assign(kDirectiveNames[Directive::Key], Directive{this, Directive::Key});
  table.assign(kDirectiveNames[Directive::Value], Directive{this, Directive::Value});
  table.assign(kDirectiveNames[Directive::Indent], Directive{this, Directive::Indent});
  table.assign(kDirectiveNames[Directive::Float], Directive{this, Directive::Float});
  table.assign(kDirectiveNames[Directive::Skip], Directive{this, Directive::Skip});
  table.assign(kDirectiveNames[Directive::Warning], Directive{this, Directive::Warning});
  table.assign(kDirectiveNames[Directive::Error], Directive{this, Directive::Error});
}

}  // namespace kesp
