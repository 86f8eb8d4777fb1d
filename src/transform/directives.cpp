// The seven directives that template programs call to reach the walk state.
#include <optional>
#include <string>

#include "runner/context.h"
#include "transform/transformer.h"
#include "transform/yaml_transformer.h"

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

void YamlTransformer::enterDirectives() {
  using Call = YamlLangContext&;
  KeyTable<BuiltInCallback>& table = langRunner.callbacks;
  table.assign("kes-key", [this](Call) -> const Yaml_Element* {
    emitText(currentKey);
    return &falseValue;
  });
  table.assign("kes-value", [this](Call) -> const Yaml_Element* {
    emitText(currentValue);
    return &falseValue;
  });
  table.assign("kes-indent", [this](Call) -> const Yaml_Element* {
    indent.push_back('\t');
    return &falseValue;
  });
  table.assign("kes-float", [this](Call) -> const Yaml_Element* {
    setLineMode(false);
    return &falseValue;
  });
  table.assign("kes-skip", [](Call) -> const Yaml_Element* { return &falseValue; });
  table.assign("kes-warning", [this](Call call) -> const Yaml_Element* {
    report(messageSink, call, transform_messages::kWarning, transform_messages::kWarningPrefix);
    return &falseValue;
  });
  table.assign("kes-error", [this](Call call) -> const Yaml_Element* {
    report(messageSink, call, transform_messages::kError, transform_messages::kErrorPrefix);
    throw YamlTransformError(std::string(transform_messages::kAborted));
  });
}

}  // namespace kesp
