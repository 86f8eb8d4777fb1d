// SPDX-License-Identifier: MIT
// Uses the installed YAML library through <kesp/yaml.h> (documents, nodes,
// checked conversions, describe in strict mode, and the tree below them)
// and a header that kesp generated.
#include <kesp/yaml.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "colors.h"

namespace consumer {

// Loads small documents from strings and checks what the library returns or refuses, then prints
// the generated color list. The describe overloads map keys to struct members for readFields, with
// Limits nested in Config. Failed checks are printed and gathered in one flag, so a run reports
// them all, while an unexpected kesp exception in the first block ends it at once with 1.
struct Limits {
  std::uint32_t depth = 0;
  std::uint64_t bytes = 0;
};

struct Config {
  std::string name;
  std::vector<std::int32_t> sizes;
  Limits limits;
  std::optional<bool> debug;
};

// Declared in the namespace of Limits, so an unqualified call finds it through its argument's
// type.
void describe(kesp::yaml::Fields& io, Limits& l) {
  io.field("depth", l.depth);
  io.field("bytes", l.bytes);
}

void describe(kesp::yaml::Fields& io, Config& c) {
  io.field("name", c.name);
  io.field("sizes", c.sizes);
  io.field("limits", c.limits);
  io.field("debug", c.debug);
}

}  // namespace consumer

namespace {

// Hands ok back so that callers can fold it in with &=, which, unlike &&, still evaluates later
// checks after a failure.
bool check(bool ok, const char* what) {
  if (!ok) std::printf("FAILED: %s\n", what);
  return ok;
}

const char* const kConfig =
    "--- !CONF\n"
    "name: 'consumer'\n"
    "sizes:\n"
    "  - 3\n"
    "  - 5\n"
    "limits:\n"
    "  depth: 64\n"
    "  bytes: 5000000000\n";

}  // namespace

int main() {
  using kesp::yaml::Document;
  using kesp::yaml::Node;
  bool ok = true;

  try {
    const Document doc = Document::load(kConfig, "CONF");
    const Node root = doc.root();
    std::string keys;
    for (auto [key, value] : root.entries()) keys += std::string(key) + ";";
    ok &= check(keys == "name;sizes;limits;", "the entries in document order");
    std::int32_t sum = 0;
    for (const Node size : root["sizes"].items()) sum += size.as<std::int32_t>();
    ok &= check(sum == 8, "the sizes' sum");
    ok &= check(root.findPath("limits/bytes").as<std::uint64_t>() == 5000000000u, "64-bit bytes");
    // The first find has no match, yet its result must accept another find and still test false.
    ok &= check(!root.find("missing").find("deeper"), "find through nothing");
    try {
      root["limits"]["bytes"].as<std::uint32_t>();
      // Reached only if the conversion did not throw, so getting here is itself the failure.
      ok &= check(false, "5000000000 is refused as a uint32");
    } catch (const kesp::yaml::DataError& e) {
      // position() is tested before it is dereferenced, so a missing position fails the check.
      ok &= check(e.path() == "/limits/bytes" && e.position() && e.position()->line == 8,
                  "the refusal's path and line");
    }

    consumer::Config config;
    kesp::yaml::readFields(root, config, {.strict = true});
    ok &= check(config.name == "consumer" && config.sizes.size() == 2 &&
                    config.limits.depth == 64 && !config.debug,
                "the config read strictly");
    const Document typo =
        Document::load("name: x\nsizes:\n  - 1\nlimits:\n  dpeth: 1\n  bytes: 2\n");
    try {
      kesp::yaml::readFields(typo.root(), config, {.strict = true});
      ok &= check(false, "a misspelled key is refused in strict mode");
    } catch (const kesp::yaml::DataError& e) {
      ok &= check(e.path() == "/limits/dpeth" && e.position() && e.position()->line == 5,
                  "the misspelled key's path and line");
    }

    // The level below is there too.
    const kesp::Yaml_Element* low = kesp::loadYaml("", kConfig);
    // at counts from zero, so index 1 is the second size, 5.
    ok &= check(low->get("sizes")->at(1)->getInt() == 5, "the tree below");
  } catch (const kesp::Exception& e) {
    std::printf("FAILED: %s\n", e.getMessage().c_str());
    return 1;
  }
  try {
    // The text carries no tag while KESP is demanded, so loading itself must throw.
    Document::load("a: 1\n", "KESP");
    ok &= check(false, "a document without the tag KESP is refused");
  } catch (const kesp::yaml::ParseError& e) {
    ok &= check(e.reason() == "YAML Type Error", "the refusal's reason");
  }

  // Printed even when a check failed; only the exit code and the FAILED lines tell the difference.
  for (const char* color : kColors) std::printf("%s\n", color);
  return ok ? 0 : 1;
}
