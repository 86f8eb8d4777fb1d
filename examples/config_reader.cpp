// SPDX-License-Identifier: MIT
// Reads a small service's settings: a nested object, a list, optional
// fields with defaults, and no key the program does not know.
#include <cstdint>
#include <initializer_list>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kesp/yaml.h>

// Turns one YAML document into a plain value and prints it. main loads the file and passes its
// root to readSettings, which checks the keys of each hash through onlyKeys before it reads that
// hash's fields. A kesp exception from any of these steps ends in main's handler, with exit code 1
// and no settings printed.
struct Settings {
  std::string name;
  std::string host;
  std::uint16_t port = 0;
  std::vector<std::string> plugins;
  std::optional<std::uint32_t> timeoutSeconds;  // no default: absent means none
  bool debug = false;
};

// Strict: a misspelled key is an error, not a silently kept default.
void onlyKeys(const kesp::yaml::Node& hash, std::initializer_list<std::string_view> known) {
  // Fails on the value of the first key missing from known, so later unknown keys go unreported.
  for (auto [key, value] : hash.entries()) {
    bool found = false;
    for (std::string_view name : known) found = found || key == name;
    if (!found) value.fail("unknown key '" + std::string(key) + "'");
  }
}

Settings readSettings(const kesp::yaml::Node& root) {
  // A new setting must be added to this list as well as read below, or documents that use it are
  // refused.
  onlyKeys(root, {"name", "server", "plugins", "timeout", "debug"});
  Settings s;
  s.name = root["name"].as<std::string>();
  const kesp::yaml::Node server = root["server"];
  onlyKeys(server, {"host", "port"});
  s.host = server.find("host").value_or(std::string("localhost"));
  // Read at 32 bits so that 70000 reaches the range check; cast straight to 16 bits it would
  // become 4464.
  const std::uint32_t port = server["port"].as<std::uint32_t>();
  if (port == 0 || port > 65535) server["port"].fail("a port is 1 to 65535");
  s.port = std::uint16_t(port);
  for (kesp::yaml::Node plugin : root["plugins"].items())
    s.plugins.push_back(plugin.as<std::string>());
  // An absent key leaves the optional empty, which main prints as none, while an explicit 0 stays
  // a value and prints as 0.
  if (const kesp::yaml::Node timeout = root.find("timeout"))
    s.timeoutSeconds = timeout.as<std::uint32_t>();
  s.debug = root.find("debug").value_or(false);
  return s;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: config_reader SETTINGS.yaml\n";
    return 2;
  }
  try {
    const kesp::yaml::Document doc = kesp::yaml::Document::loadFile(argv[1], "SETTINGS");
    const Settings s = readSettings(doc.root());
    std::cout << s.name << " on " << s.host << ":" << s.port << "\n";
    for (const std::string& plugin : s.plugins) std::cout << "plugin " << plugin << "\n";
    std::cout << "timeout " << (s.timeoutSeconds ? std::to_string(*s.timeoutSeconds) : "none")
              << "\n";
    std::cout << "debug " << (s.debug ? "on" : "off") << "\n";
  } catch (const kesp::Exception& e) {
    std::cerr << "error: " << e.getMessage() << "\n";
    return 1;
  }
}
