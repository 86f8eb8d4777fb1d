// SPDX-License-Identifier: MIT
// The settings of config_reader.cpp described once: the same function reads
// them (strictly: no unknown key, no missing field) and writes them back.
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <kesp/yaml.h>

namespace service {

struct Server {
  std::string host;
  std::uint16_t port = 0;
};

struct Settings {
  std::string name;
  Server server;
  std::vector<std::string> plugins;
  std::optional<std::uint32_t> timeout;  // may be absent, even in strict mode
  bool debug = false;
};

void describe(kesp::yaml::Fields& io, Server& s) {
  io.field("host", s.host);
  io.field("port", s.port);
}

void describe(kesp::yaml::Fields& io, Settings& s) {
  io.field("name", s.name);
  io.field("server", s.server);
  io.field("plugins", s.plugins);
  io.field("timeout", s.timeout);
  io.field("debug", s.debug);
}

}  // namespace service

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: settings_fields SETTINGS.yaml\n";
    return 2;
  }
  try {
    const kesp::yaml::Document doc = kesp::yaml::Document::loadFile(argv[1], "SETTINGS");
    service::Settings settings;
    kesp::yaml::readFields(doc.root(), settings, {.strict = true});
    std::cout << kesp::yaml::writeFields("SETTINGS", settings);
  } catch (const kesp::yaml::FieldsError& e) {  // every unknown and missing key
    for (const kesp::yaml::DataError& problem : e.problems())
      std::cerr << "error: " << problem.getMessage() << "\n";
    return 1;
  } catch (const kesp::Exception& e) {
    std::cerr << "error: " << e.getMessage() << "\n";
    return 1;
  }
}
