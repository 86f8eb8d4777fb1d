// SPDX-License-Identifier: MIT
// Loads a document into the tree of the level below and reads it.
#include <iostream>
#include <string>

#include <kesp/yaml.h>

int main() {
  static const std::string text =
      "--- !CONF\n"
      "name: demo\n"
      "port: 8080\n"
      "hosts:\n"
      "  - alpha\n"
      "  - 'beta gamma'\n";
  try {
    const kesp::Yaml_Element* root = kesp::loadYaml("CONF", text);
    std::cout << root->get("name")->getString() << "\n";   // demo
    std::cout << root->get("port")->getInt() + 1 << "\n";  // 8081
    for (const kesp::Yaml_Element* host : root->get("hosts")->getItems())
      std::cout << host->getString() << "\n";  // alpha, beta gamma
  } catch (const kesp::Exception& e) {
    std::cerr << "error: " << e.getMessage() << "\n";
    return 1;
  }
}
