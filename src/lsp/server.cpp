// SPDX-License-Identifier: MIT
// Requests and notifications of the language server, and its checker thread.
#include "lsp/server.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "lsp/diagnostics.h"
#include "lsp/features.h"
#include "lsp/protocol.h"

namespace kesp::lsp {

using nlohmann::json;

namespace {

// Answers the client's messages and keeps the diagnostics of its open documents current. handle
// parses a message, dispatch sorts it, and request or notification acts on it; a notification that
// edits the workspace goes through changed, which marks check units in dirty_. checkOne takes them
// from there, on the checker thread or inside handle when there is none, and checkUnit stores the
// outcome in results_ and publishes it. The workspace, unitOf_, dirty_, results_ and due_ are
// shared under mutex_; sendMutex_ only keeps outgoing messages whole and may be taken while mutex_
// is held, not the other way round.
json toJson(TextPosition position) {
  return {{"line", position.line}, {"character", position.character}};
}

json toJson(const TextRange& range) {
  return {{"start", toJson(range.start)}, {"end", toJson(range.end)}};
}

// The protocol's CompletionItemKind.
int kindNumber(Completion::Kind kind) {
  switch (kind) {
    case Completion::Kind::Keyword: return 14;
    case Completion::Kind::Function: return 3;
    case Completion::Kind::Method: return 2;
    case Completion::Kind::Field: return 5;
  }
  // Reached by a kind without a case above; 1 is the protocol's plain Text.
  return 1;
}

// Thrown for a request whose parameters are not what the method takes.
struct InvalidParams : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A coordinate as the protocol's unsigned integer; anything else (a
// fraction, a negative or huge number) is an invalid parameter, not a
// conversion out of range.
std::size_t coordinate(const json& value) {
  // Only whole numbers pass: 3 does, while -1, 3.0 and "3" throw. The sign is tested before the
  // conversion to size_t, which would turn -1 into a huge coordinate.
  const bool whole =
      value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
  if (!whole) throw InvalidParams("a position's line and character are unsigned integers");
  return value.get<std::size_t>();
}

// A missing member makes at() throw a json::exception, which request reports as invalid parameters
// just like InvalidParams.
TextPosition positionOf(const json& position) {
  return {coordinate(position.at("line")), coordinate(position.at("character"))};
}

std::string noSourceMessage(const CheckUnit& unit) {
  // Two cases: a source is known but cannot be read, or none was found, and then the names that
  // were tried are listed so the user sees where one was expected.
  if (!unit.source.empty()) {
    return "kesp-check has not run: the source '" + unit.source +
           "' cannot be read; the transform is checked with its source";
  }
  std::string tried;
  for (const std::string& name : sourceCandidates(unit.transform)) {
    tried += (tried.empty() ? "" : ", ") + name;
  }
  return "kesp-check has not run: no source for this transform" +
         (tried.empty() ? std::string() : " (none of " + tried + ")") + "; name one with '" +
         std::string(kSourceComment) + " PATH' on a comment line after the header";
}

}  // namespace

Server::Server(Send send, Options options) : send_(std::move(send)), options_(std::move(options)) {
  // Started in the constructor's body, when the members that checkerLoop uses are already built.
  // The thread holds `this`, so the server must stay at its address.
  if (options_.background) checker_ = std::thread([this] { checkerLoop(); });
}

Server::~Server() {
  {
    // Set under the mutex so the checker cannot test stopping_, miss the change and then go to
    // sleep for good. The join lets a running check finish before the members it uses are
    // destroyed.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (checker_.joinable()) checker_.join();
}

void Server::send(const json& message) {
  // Texts from disk may hold any bytes; the client gets valid UTF-8.
  const std::string body = message.dump(-1, ' ', false, json::error_handler_t::replace);
  // Two threads may send at once; the lock keeps their messages apart. publish gets here with
  // mutex_ held as well, so send_ must not call back into the server or it would deadlock.
  std::lock_guard<std::mutex> lock(sendMutex_);
  send_(body);
}

void Server::respond(const json& id, json result) {
  send({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

void Server::respondError(const json& id, int code, const std::string& message) {
  send({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

void Server::log(const std::string& message) {
  send({{"jsonrpc", "2.0"},
        {"method", "window/logMessage"},
        {"params", {{"type", 3}, {"message", "kesp-lsp: " + message}}}});
}

void Server::malformed(const std::string& problem) {
  // The id could not be read, so the answer carries null in its place.
  respondError(nullptr, errors::kParseError, "malformed message: " + problem);
}

void Server::handle(std::string_view body) {
  // With exceptions turned off a parse failure comes back as a discarded value, not as a throw.
  json message = json::parse(body, nullptr, false);
  if (message.is_discarded()) {
    respondError(nullptr, errors::kParseError, "the message is not JSON");
  } else {
    dispatch(message);
  }
  // Without a checker thread the checks run here, before handle returns, and due_ is ignored: the
  // caller gets the diagnostics without waiting for the debounce.
  if (!options_.background) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!dirty_.empty()) checkOne(lock);
  }
}

void Server::dispatch(const json& message) {
  // Only an integer or a string can be echoed as an id; 1.5, null or an object is refused. A
  // message with no id at all is a notification.
  const bool validId = message.is_object() && message.contains("id") &&
                       (message["id"].is_number_integer() || message["id"].is_string());
  const json id = validId ? message["id"] : json(nullptr);
  if (!message.is_object() || !message.contains("method") || !message["method"].is_string()) {
    // A response to a request of ours (the server sends none) is dropped.
    if (message.is_object() && validId &&
        (message.contains("result") || message.contains("error"))) {
      return;
    }
    respondError(id, errors::kInvalidRequest, "not a request or notification");
    return;
  }
  // An id that is present but unusable must not turn the message into a notification, or the
  // client would wait for an answer in vain.
  if (message.contains("id") && !validId) {
    respondError(nullptr, errors::kInvalidRequest, "an id is a number or a string");
    return;
  }
  const std::string method = message["method"].get<std::string>();
  const json params = message.value("params", json::object());
  if (validId) {
    request(method, id, params);
  } else {
    notification(method, params);
  }
}

void Server::request(const std::string& method, const json& id, const json& params) {
  // The order matters: after shutdown even initialize is refused, and before initialize nothing
  // else is taken.
  if (shutdown_) {
    respondError(id, errors::kInvalidRequest, "the server is shut down; only exit is taken");
    return;
  }
  if (!initialized_ && method != "initialize") {
    respondError(id, errors::kServerNotInitialized, "initialize comes first");
    return;
  }
  // Each handler builds its whole result before respond sends it, so a throw on the way leaves
  // nothing sent and the client gets one answer, the error. The two specific handlers must stay in
  // front of std::exception, their base, which would otherwise report bad parameters as an
  // internal error.
  try {
    if (method == "initialize") {
      if (initialized_) {
        respondError(id, errors::kInvalidRequest, "initialize was sent before");
        return;
      }
      initialized_ = true;
      respond(id, initializeResult());
    } else if (method == "shutdown") {
      shutdown_ = true;
      respond(id, nullptr);
    } else if (method == "textDocument/completion") {
      respond(id, completion(params));
    } else if (method == "textDocument/hover") {
      respond(id, hover(params));
    } else if (method == "textDocument/definition") {
      respond(id, definition(params));
    } else if (method == "textDocument/codeAction") {
      respond(id, codeActions(params));
    } else {
      respondError(id, errors::kMethodNotFound, "no method " + method);
    }
  } catch (const InvalidParams& e) {
    respondError(id, errors::kInvalidParams, e.what());
  } catch (const json::exception& e) {
    respondError(id, errors::kInvalidParams, "the parameters of " + method + ": " + e.what());
  } catch (const std::exception& e) {
    respondError(id, errors::kInternalError, e.what());
  }
}

void Server::notification(const std::string& method, const json& params) {
  // Tested before the state check below, so exit works without initialize and after shutdown.
  if (method == "exit") {
    exited_ = true;
    return;
  }
  if (!initialized_ || shutdown_) return;
  try {
    const auto uriOf = [&] { return params.at("textDocument").at("uri").get<std::string>(); };
    // Held to the end of the try block because changed needs it. It is released before a handler
    // below runs, so those log without mutex_.
    std::lock_guard<std::mutex> lock(mutex_);
    if (method == "textDocument/didOpen") {
      const json& document = params.at("textDocument");
      const std::string uri = uriOf();
      workspace_.open(uri, document.at("text").get<std::string>(),
                      document.value("version", std::int64_t(0)));
      changed(Workspace::nameOfUri(uri), std::chrono::milliseconds(0));
    } else if (method == "textDocument/didChange") {
      // All edits are parsed before the first is applied, so one malformed edit leaves the
      // document untouched instead of half changed.
      std::vector<Workspace::Change> changes;
      for (const json& change : params.at("contentChanges")) {
        Workspace::Change c;
        // In the protocol a change without a range carries the document's whole new text.
        if (change.contains("range")) {
          const json& range = change["range"];
          c.range = TextRange{positionOf(range.at("start")), positionOf(range.at("end"))};
        }
        c.text = change.at("text").get<std::string>();
        changes.push_back(std::move(c));
      }
      const std::string uri = uriOf();
      const std::int64_t version = params["textDocument"].value("version", std::int64_t(0));
      // Nothing is scheduled when the workspace did not take the change. Typing waits for the
      // debounce, while opening, saving and closing ask for a check at once.
      if (workspace_.change(uri, changes, version)) {
        changed(Workspace::nameOfUri(uri), options_.debounce);
      }
    } else if (method == "textDocument/didSave") {
      changed(Workspace::nameOfUri(uriOf()), std::chrono::milliseconds(0));
    } else if (method == "textDocument/didClose") {
      const std::string uri = uriOf();
      if (workspace_.find(uri)) {
        // Closed before changed runs, because changed works out the pairs from the documents still
        // open.
        workspace_.close(uri);
        changed(Workspace::nameOfUri(uri), std::chrono::milliseconds(0));
      }
    }
    // Any other notification ($/cancelRequest, $/setTrace, settings) asks
    // for nothing this server does.
  } catch (const json::exception& e) {
    log(method + " ignored: " + e.what());
  } catch (const std::exception& e) {
    // A notification has no answer to carry a failure: it is logged, and
    // the server goes on.
    log(method + " failed: " + e.what());
  }
}

// Incremental sync: an edit of a 1 MB source sends a few bytes, not the
// whole text. Positions count UTF-16 code units, the encoding every client
// has.
json Server::initializeResult() const {
  // In the protocol, change 2 means incremental edits. didSave leaves the text out because the
  // edits already brought it; it only triggers a check.
  return {{"capabilities",
           {{"positionEncoding", "utf-16"},
            {"textDocumentSync",
             {{"openClose", true}, {"change", 2}, {"save", {{"includeText", false}}}}},
            {"completionProvider", {{"triggerCharacters", {"@"}}}},
            {"hoverProvider", true},
            {"definitionProvider", true},
            {"codeActionProvider", {{"codeActionKinds", {"quickfix"}}}}}},
          {"serverInfo", {{"name", "kesp-lsp"}, {"version", options_.version}}}};
}

// The open document a request is about.
const Workspace::Open& Server::openDocument(const json& params) const {
  const std::string uri = params.at("textDocument").at("uri").get<std::string>();
  const Workspace::Open* document = workspace_.find(uri);
  // Reported as invalid parameters. The reference returned below points into workspace_, so
  // callers lock mutex_ first and keep it for as long as they use the document.
  if (!document) throw InvalidParams("the document " + uri + " is not open");
  return *document;
}

Documents Server::documentsAt(const Workspace::Open& document, std::string& pairName,
                              std::string& pairText) const {
  const DocumentKind kind = kindOf(document.name, document.text);
  // unitOf_ is as fresh as the last call of changed, which works it out for every open document.
  const auto unit = unitOf_.find(document.uri);
  pairName.clear();
  if (unit != unitOf_.end() && unit->second.mode == CheckUnit::Mode::Pair) {
    // The pair is the other half: a source gets its transform, anything else its source. Outside
    // Pair mode the name stays empty, and a pair that cannot be read counts as empty text.
    pairName = kind == DocumentKind::Source ? unit->second.transform : unit->second.source;
  }
  pairText = pairName.empty() ? std::string() : workspace_.textOf(pairName).value_or("");
  return {kind, document.text, pairText};
}

json Server::completion(const json& params) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Workspace::Open& document = openDocument(params);
  std::string pairName, pairText;
  const Documents documents = documentsAt(document, pairName, pairText);
  json items = json::array();
  for (const Completion& c : complete(documents, positionOf(params.at("position")))) {
    json item = {{"label", c.label}, {"kind", kindNumber(c.kind)}, {"insertTextFormat", 1}};
    // The edit replaces what was typed of the word (with a colon that
    // follows it, where the completion brings its own).
    item["textEdit"] = {{"range", toJson(c.range)},
                        {"newText", c.insertText.empty() ? c.label : c.insertText}};
    // Optional fields are left out when there is nothing to put in them.
    if (!c.detail.empty()) item["detail"] = c.detail;
    if (!c.documentation.empty()) {
      item["documentation"] = {{"kind", "markdown"}, {"value", c.documentation}};
    }
    items.push_back(std::move(item));
  }
  return {{"isIncomplete", false}, {"items", std::move(items)}};
}

json Server::hover(const json& params) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Workspace::Open& document = openDocument(params);
  std::string pairName, pairText;
  const Documents documents = documentsAt(document, pairName, pairText);
  // The qualification is needed: inside the class a plain `hover` names this member.
  const std::optional<Hover> found = lsp::hover(documents, positionOf(params.at("position")));
  // Null is a valid result, nothing to show here, and not an error.
  if (!found) return nullptr;
  return {{"contents", {{"kind", "markdown"}, {"value", found->markdown}}},
          {"range", toJson(found->range)}};
}

json Server::definition(const json& params) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Workspace::Open& document = openDocument(params);
  std::string pairName, pairText;
  const Documents documents = documentsAt(document, pairName, pairText);
  json locations = json::array();
  for (const Place& place : lsp::definition(documents, positionOf(params.at("position")))) {
    // The features know only the two texts, so a place in the pair is turned into a URI through
    // pairName, which documentsAt filled in.
    const std::string target = place.inPair ? workspace_.uriOf(pairName) : document.uri;
    if (target.empty()) continue;
    locations.push_back({{"uri", target}, {"range", toJson(place.range)}});
  }
  return locations;
}

json Server::codeActions(const json& params) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Workspace::Open& document = openDocument(params);
  const std::string& uri = document.uri;
  const LineMap lines(document.text);
  json actions = json::array();
  // Works from the diagnostics the client sends along, not from results_, so those of other tools
  // have to be filtered out by their source.
  for (const json& diagnostic : params.at("context").value("diagnostics", json::array())) {
    if (diagnostic.value("source", "") != kDiagnosticSource) continue;
    const std::optional<std::string> suggestion = suggestionOf(diagnostic.value("message", ""));
    if (!suggestion || !diagnostic.contains("range")) continue;
    const json& range = diagnostic["range"];
    const std::size_t from = lines.offsetOf(positionOf(range.at("start")));
    const std::size_t to = lines.offsetOf(positionOf(range.at("end")));
    // An empty or reversed range has no word to replace, and to - from would wrap below zero.
    // offsetOf already clamps both ends to the text.
    if (to <= from) continue;
    const std::string_view word = std::string_view(document.text).substr(from, to - from);
    const std::string replacement = replacementFor(word, *suggestion);
    // An edit that changes nothing is not offered.
    if (replacement == word) continue;
    json edit = {{"range", range}, {"newText", replacement}};
    actions.push_back({{"title", "Change '" + std::string(word) + "' to '" + replacement + "'"},
                       {"kind", "quickfix"},
                       {"diagnostics", json::array({diagnostic})},
                       {"isPreferred", true},
                       {"edit", {{"changes", {{uri, json::array({edit})}}}}}});
  }
  return actions;
}

// Must be called with mutex_ held, after the workspace has changed. Works out the unit of every
// open document afresh, marks those to check, drops what no document needs and sets the time of
// the next check.
void Server::changed(const std::string& name, std::chrono::milliseconds delay) {
  // Pairing follows every change: a comment naming the source may have
  // been written, a file of the pair opened or closed.
  std::map<std::string, CheckUnit> units;
  for (const auto& [uri, document] : workspace_.all()) units[uri] = workspace_.unitOf(document);
  // When a source and its transform are both open and lead to the same unit, the set keeps one, so
  // the pair is checked once.
  std::set<CheckUnit> wanted;
  for (const auto& [uri, unit] : units) wanted.insert(unit);
  for (const CheckUnit& unit : wanted) {
    const std::vector<std::string> names = unit.names();
    const bool holdsName = std::find(names.begin(), names.end(), name) != names.end();
    // A unit is due when it contains the changed name, or when it has no results yet, as after a
    // new pairing.
    if (holdsName || !results_.contains(unit)) dirty_.insert(unit);
  }
  // A unit no open document needs any more takes its diagnostics with it.
  std::vector<std::string> orphaned;
  for (auto it = results_.begin(); it != results_.end();) {
    if (wanted.contains(it->first)) {
      ++it;
      continue;
    }
    for (const auto& [n, diagnostics] : it->second) orphaned.push_back(n);
    it = results_.erase(it);
  }
  // Marks of units no longer needed go as well, or the checker would spend a run on results that
  // checkUnit then throws away.
  for (auto it = dirty_.begin(); it != dirty_.end();) {
    it = wanted.contains(*it) ? std::next(it) : dirty_.erase(it);
  }
  unitOf_ = std::move(units);
  // Only now, with the old results gone: publish sends what other units still say about the name,
  // or an empty list, which clears the editor's marks.
  for (const std::string& n : orphaned) publish(n);
  // The latest change sets the time: checks wait for a pause in typing.
  due_ = std::chrono::steady_clock::now() + delay;
  // Wakes the checker from either of its waits, so it sees the new marks and a due time that has
  // moved earlier or later.
  wake_.notify_all();
}

void Server::checkerLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Every wait goes back to this test, so a spurious wakeup does no harm. The waits release
  // mutex_, which lets messages be handled meanwhile.
  while (!stopping_) {
    if (dirty_.empty()) {
      wake_.wait(lock);
      continue;
    }
    // due_ is read again after each wakeup because a later edit moves it: with a delay of d, edits
    // at 0 and d/2 lead to one check at 1.5d.
    if (std::chrono::steady_clock::now() < due_) {
      wake_.wait_until(lock, due_);
      continue;
    }
    checkOne(lock);
  }
}

void Server::checkOne(std::unique_lock<std::mutex>& lock) {
  // A failure past the check itself (building the diagnostics) loses that
  // unit's results, never the server, on either thread that checks.
  try {
    checkUnit(lock);
  } catch (const std::exception& e) {
    // The exception may come with the lock held or released; both callers go on to read dirty_ and
    // need it held.
    if (!lock.owns_lock()) lock.lock();
    log(std::string("a check's results were lost: ") + e.what());
  }
}

void Server::checkUnit(std::unique_lock<std::mutex>& lock) {
  // Copied because the next line destroys the element. It is taken out before the check, so
  // finding the unit in dirty_ afterwards means that it changed in between.
  const CheckUnit unit = *dirty_.begin();
  dirty_.erase(dirty_.begin());
  using Mode = CheckUnit::Mode;
  std::map<std::string, json> found;
  if (unit.mode == Mode::TransformAlone) {
    json range = {{"start", toJson(TextPosition{})}, {"end", toJson(TextPosition{})}};
    found[unit.transform] = json::array({{{"range", range},
                                          {"severity", 3},
                                          {"source", kDiagnosticSource},
                                          {"message", noSourceMessage(unit)}}});
  } else if (unit.mode != Mode::SourceAlone) {
    // The open buffers now; files are read with the lock released.
    CheckInput input;
    input.program = unit.mode == Mode::Program;
    // Returns a copy of the text, since the open document may change or close once the lock is
    // released.
    const auto buffer = [&](const std::string& name) -> std::optional<std::string> {
      if (const Workspace::Open* open = workspace_.findByName(name)) return open->text;
      return std::nullopt;
    };
    std::optional<std::string> source, transform;
    if (unit.mode != Mode::Program) source = buffer(unit.source);
    transform = buffer(unit.transform);
    // The check may be slow, and requests are served during it. Until the lock is taken again only
    // local values are used, not workspace_, dirty_ or results_.
    lock.unlock();
    try {
      // An open buffer wins over the file, so unsaved text is what gets checked. A file that
      // cannot be read counts as empty.
      if (unit.mode != Mode::Program && !source) source = Workspace::readFile(unit.source);
      if (!transform) transform = Workspace::readFile(unit.transform);
      input.sourceName = unit.source;
      input.sourceText = source.value_or("");
      input.transformName = unit.transform;
      input.transformText = transform.value_or("");
      // Related information names its documents here; their URIs are
      // taken below, with the open documents at hand.
      found = diagnose(input, [](const std::string& name) { return name; });
    } catch (const std::exception& e) {
      // The caller expects the lock back on this way out too. The unit's earlier results stay as
      // they were.
      lock.lock();
      log(std::string("a check failed: ") + e.what());
      return;
    }
    lock.lock();
  }
  // A unit changed while it was checked is checked again; its results now
  // would be of a text the editor no longer shows.
  if (dirty_.contains(unit)) return;
  // The last document that needed the unit may have closed during the check. changed has then
  // already dropped its results, and storing new ones would bring them back.
  bool wanted = false;
  for (const auto& [uri, u] : unitOf_) wanted = wanted || u == unit;
  if (!wanted) return;
  std::map<std::string, json>& result = results_[unit];
  result.clear();
  for (const std::string& name : unit.names()) {
    // Each name of the unit gets an entry, an empty list when nothing was found; publishing that
    // list removes marks left from an earlier check.
    json diagnostics = found.contains(name) ? std::move(found[name]) : json::array();
    for (json& d : diagnostics) {
      if (!d.contains("relatedInformation")) continue;
      json related = json::array();
      for (json& r : d["relatedInformation"]) {
        // Until here the field held a document name, put there by the callback given to diagnose.
        const std::string uri = workspace_.uriOf(r["location"]["uri"].get<std::string>());
        if (uri.empty()) continue;  // a buffer closed since
        r["location"]["uri"] = uri;
        related.push_back(std::move(r));
      }
      if (related.empty()) {
        d.erase("relatedInformation");
      } else {
        d["relatedInformation"] = std::move(related);
      }
    }
    result[name] = std::move(diagnostics);
  }
  // Published only when the results of all the unit's names are stored, because publish reads them
  // from results_.
  for (const std::string& name : unit.names()) publish(name);
}

// The client replaces all diagnostics of a document with each message, so this one must hold what
// every unit says about the name. A transform checked in two units gets the findings of both.
void Server::publish(const std::string& name) {
  const std::string uri = workspace_.uriOf(name);
  if (uri.empty()) return;
  json diagnostics = json::array();
  for (const auto& [unit, byName] : results_) {
    const auto it = byName.find(name);
    if (it == byName.end()) continue;
    for (const json& d : it->second) {
      // Two units can report the very same problem; it is sent once.
      if (std::find(diagnostics.begin(), diagnostics.end(), d) == diagnostics.end()) {
        diagnostics.push_back(d);
      }
    }
  }
  json params = {{"uri", uri}, {"diagnostics", std::move(diagnostics)}};
  // The version lets the client tell which state of the text the diagnostics belong to; a document
  // that is not open has none.
  if (const Workspace::Open* open = workspace_.findByName(name)) params["version"] = open->version;
  send({{"jsonrpc", "2.0"}, {"method", "textDocument/publishDiagnostics"}, {"params", params}});
}

}  // namespace kesp::lsp
