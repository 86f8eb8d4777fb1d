// TEMPORARY weak stand-ins until the real modules land (not to be committed).
#include "check/refusal.h"
#include "check/source_lint.h"
namespace kesp::check {
__attribute__((weak)) Findings lintSource(std::string_view, const Yaml_Element*) { return {}; }
__attribute__((weak)) std::optional<Finding> explainRepeatedKey(std::string_view, const Yaml_Element*, const Yaml_Element*) { return std::nullopt; }
__attribute__((weak)) Refusal explainRefusal(std::string_view, std::size_t stopped, std::string_view) { return {stopped, {}}; }
}
