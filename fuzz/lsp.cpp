// SPDX-License-Identifier: MIT
// The language server on any bytes: read as framed messages, the way
// kesp-lsp reads its standard input, and each handled with its checks run
// at once. Whatever the bytes, every message the server sends is a
// JSON-RPC 2.0 object, every diagnostic's range runs forward, and nothing
// escapes the handler.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "lsp/protocol.h"
#include "lsp/server.h"
#include "runner/fuzz_budget.h"

namespace {
constexpr std::uint64_t kSteps = 20000;
// Enough messages for a session of opens, edits and requests; an input of
// thousands of tiny messages would test nothing more, only slower.
constexpr int kMaxMessages = 64;

bool before(const nlohmann::json& a, const nlohmann::json& b) {
  const auto line = [](const nlohmann::json& p) { return p.at("line").get<std::size_t>(); };
  const auto character = [](const nlohmann::json& p) {
    return p.at("character").get<std::size_t>();
  };
  return line(a) < line(b) || (line(a) == line(b) && character(a) <= character(b));
}

void checkSent(const std::string& body) {
  const nlohmann::json message = nlohmann::json::parse(body, nullptr, false);
  FUZZ_CHECK(message.is_object());
  FUZZ_CHECK(message.value("jsonrpc", "") == "2.0");
  FUZZ_CHECK(message.contains("method") || message.contains("id"));
  if (message.value("method", "") != "textDocument/publishDiagnostics") return;
  for (const nlohmann::json& d : message.at("params").at("diagnostics")) {
    FUZZ_CHECK(before(d.at("range").at("start"), d.at("range").at("end")));
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kesp;
  const std::string_view text = fuzz::asText(data, size);
  std::size_t at = 0;
  fuzzStepBudget = kSteps;
  fuzz::onlyKespExceptions([&] {
    lsp::Server server(checkSent, {false, std::chrono::milliseconds(0), "fuzz"});
    lsp::MessageReader reader([&](char* buffer, std::size_t n) {
      const std::size_t take = std::min(n, text.size() - at);
      std::memcpy(buffer, text.data() + at, take);
      at += take;
      return take;
    });
    std::string body, problem;
    for (int i = 0; i < kMaxMessages && !server.exited(); ++i) {
      const lsp::MessageReader::Status status = reader.next(body, problem);
      if (status == lsp::MessageReader::Status::End) break;
      if (status == lsp::MessageReader::Status::Malformed) {
        server.malformed(problem);
      } else {
        server.handle(body);
      }
    }
  });
  return 0;
}
