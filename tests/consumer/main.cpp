// SPDX-License-Identifier: MIT
// Uses the installed YAML library and a header that kesp generated.
#include <cstdio>
#include <string>

#include "colors.h"
#include "yaml/yaml.h"

namespace {

bool check(bool ok, const char* what) {
  if (!ok) std::printf("FAILED: %s\n", what);
  return ok;
}

}  // namespace

int main() {
  using namespace kesp;
  bool ok = true;

  const Yaml_Element* root = loadYaml("", "--- !CONF\nname: 'consumer'\nsizes:\n  - 3\n  - 5\n");
  ok &= check(root->isHash(), "the root is a hash");
  ok &= check(root->get("name")->getString() == "consumer", "name unquoted");
  ok &= check(root->get("sizes")->at(1)->getInt() == 5, "second size");

  try {
    loadYaml("KESP", "a: 1\n");
    ok &= check(false, "a document without the tag KESP is refused");
  } catch (const Yaml_Error& e) {
    ok &= check(e.getMessage() == "YAML Type Error", "the refusal's message");
  }

  for (const char* color : kColors) std::printf("%s\n", color);
  return ok ? 0 : 1;
}
