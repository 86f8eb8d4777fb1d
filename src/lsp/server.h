// SPDX-License-Identifier: MIT
// The language server's handling of messages: the protocol's lifecycle,
// open documents, diagnostics from kesp-check run on a thread of their own
// a short while after the last change, and the language features.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "lsp/documents.h"

namespace kesp::lsp {

/// How long the checker waits after a change for the next one before it
/// runs: typing runs one check per pause, not one per key, and a 1 MB
/// source, checked in about 15 ms, still shows its findings well within
/// 100 ms of the last change.
inline constexpr std::chrono::milliseconds kDebounce{40};

class Server {
 public:
  /// Writes one message body to the client; called from either thread,
  /// one call at a time.
  using Send = std::function<void(const std::string& body)>;
  struct Options {
    /// Check on a thread of its own (the server); false: at the end of each
    /// handle() call, on the caller's thread (tests, the fuzz target).
    bool background = true;
    std::chrono::milliseconds debounce = kDebounce;
    std::string version;  // kesp-lsp's, for serverInfo
  };

  Server(Send send, Options options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  /// Handles one message body, whatever its bytes: a request is answered,
  /// with an error where it is malformed or unknown.
  void handle(std::string_view body);
  /// Answers a message whose framing was broken.
  void malformed(const std::string& problem);

  /// Whether `exit` was received, and the exit code it asks for.
  bool exited() const { return exited_; }
  int exitCode() const { return shutdown_ ? 0 : 1; }
  /// Whether `shutdown` was received.
  bool shutDown() const { return shutdown_; }

 private:
  using json = nlohmann::json;

  void dispatch(const json& message);
  void request(const std::string& method, const json& id, const json& params);
  void notification(const std::string& method, const json& params);

  json initializeResult() const;
  const Workspace::Open& openDocument(const json& params) const;
  json completion(const json& params);
  json hover(const json& params);
  json definition(const json& params);
  json codeActions(const json& params);
  Documents documentsAt(const Workspace::Open& document, std::string& pairName,
                        std::string& pairText) const;

  // Re-pairs the open documents and marks what a change of `name` affects
  // for checking after `delay`; mutex_ held.
  void changed(const std::string& name, std::chrono::milliseconds delay);
  void checkerLoop();
  // Checks one unit taken from dirty_; mutex_ held on entry and exit,
  // released while the checker runs.
  void checkOne(std::unique_lock<std::mutex>& lock);
  void checkUnit(std::unique_lock<std::mutex>& lock);
  // Sends the diagnostics of a name, merged over the units that hold it;
  // mutex_ held.
  void publish(const std::string& name);

  void send(const json& message);
  void respond(const json& id, json result);
  void respondError(const json& id, int code, const std::string& message);
  void log(const std::string& message);

  Send send_;
  Options options_;
  std::mutex sendMutex_;

  bool initialized_ = false;
  bool shutdown_ = false;
  bool exited_ = false;

  std::mutex mutex_;  // what follows
  std::condition_variable wake_;
  Workspace workspace_;
  std::map<std::string, CheckUnit> unitOf_;  // each open document's, by URI
  std::set<CheckUnit> dirty_;
  std::chrono::steady_clock::time_point due_;
  // Each unit's last diagnostics by name.
  std::map<CheckUnit, std::map<std::string, json>> results_;
  bool stopping_ = false;
  std::thread checker_;
};

}  // namespace kesp::lsp
