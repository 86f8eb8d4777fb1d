// SPDX-License-Identifier: MIT
// The language server's handling of messages: the lifecycle and its errors,
// diagnostics placed in the right document and range, pairing with files on
// disk and open buffers, quick fixes, and the checker thread.
#include "lsp/server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "lsp/diagnostics.h"
#include "lsp/protocol.h"

namespace kesp::lsp {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// A server whose messages are collected; checks run inside handle() unless
// `background`.
class Client {
 public:
  // The callback locks, appends and wakes. mutex_, arrived_ and sent_ are declared before server_,
  // so they already exist if the server sends while it is still being constructed.
  explicit Client(bool background = false)
      : server_(
            [this](const std::string& body) {
              // With background checks a message can come from the checker thread while the test
              // thread reads sent_, so both sides take the lock.
              std::lock_guard<std::mutex> lock(mutex_);
              // Parsing here doubles as a check: json::parse throws on a body that is not
              // well-formed JSON.
              sent_.push_back(json::parse(body));
              // Wakes waitFor(), which looks at sent_ again; without a waiter this does nothing.
              arrived_.notify_all();
            },
            Server::Options{background, std::chrono::milliseconds(20), "test"}) {}

  // Hands the text over unparsed, so a test can send malformed JSON or numbers in a chosen
  // spelling; send() can only produce what json::dump() writes.
  void raw(const std::string& body) { server_.handle(body); }
  void send(const json& message) { server_.handle(message.dump()); }
  // Carries no id, which makes it a notification: the server owes no response, and a test sees its
  // effect through diagnostics() or sent().
  void notify(const std::string& method, const json& params) {
    send({{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
  }
  // The response to a request.
  json request(const std::string& method, const json& params) {
    // Counted up before use, so the first request has id 101.
    const int id = ++lastId_;
    send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
    // Taken only after send() has returned. The callback locks the same mutex on this thread while
    // handle() runs, and std::mutex is not recursive, so holding it across send() would deadlock.
    std::lock_guard<std::mutex> lock(mutex_);
    // Matched by id and not taken from the end of the list, since published diagnostics or log
    // messages may stand around the response. There is no wait: the response must have been sent
    // by the time handle() returns.
    for (const json& m : sent_) {
      if (m.contains("id") && m["id"] == id) return m;
    }
    ADD_FAILURE() << "no response to " << method;
    return {};
  }
  // Does the handshake that has to come before document messages; a request sent ahead of it is
  // refused with kServerNotInitialized.
  void initialize() {
    request("initialize",
            {{"processId", nullptr}, {"rootUri", nullptr}, {"capabilities", json::object()}});
    notify("initialized", json::object());
  }
  // The server gets the text from this message, so a document can be open without a file of its
  // name on disk. The version comes back in the published diagnostics.
  void open(const std::string& uri, const std::string& text, int version = 1) {
    notify("textDocument/didOpen",
           {{"textDocument",
             {{"uri", uri}, {"languageId", "kesp"}, {"version", version}, {"text", text}}}});
  }
  // `changes` is the protocol's array of edits: an entry with a range replaces that stretch, an
  // entry with text alone replaces the whole document.
  void change(const std::string& uri, int version, const json& changes) {
    notify("textDocument/didChange",
           {{"textDocument", {{"uri", uri}, {"version", version}}}, {"contentChanges", changes}});
  }

  // The last diagnostics published for a URI; null when none were.
  json diagnostics(const std::string& uri) {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastPublished(uri);
  }
  // Waits (background checks) for diagnostics of a URI at a version.
  json waitFor(const std::string& uri, int version) {
    // A unique_lock, because wait_for has to release the mutex while it sleeps; the callback could
    // not add a message otherwise.
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is tested before the first sleep too, so a message that came before this call
    // counts. After 20 seconds the wait gives up and the latest state is returned, null or of
    // another version, so the caller's expectation fails instead of the test hanging.
    arrived_.wait_for(lock, std::chrono::seconds(20), [&] {
      const json p = lastPublished(uri);
      // A message without a version reads as -1 and so matches none of the versions the tests use.
      return !p.is_null() && p.value("version", -1) == version;
    });
    return lastPublished(uri);
  }
  // Returns a copy, so the caller can walk it without the lock while more messages arrive.
  std::vector<json> sent() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
  }
  // After this, diagnostics() gives null until something new is published for the URI, which lets
  // a test tell a fresh check from an old answer.
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    sent_.clear();
  }
  Server& server() { return server_; }

 private:
  // The caller must hold mutex_. It is not locked here because diagnostics() and waitFor() already
  // hold it, and a second lock on the same thread would deadlock.
  json lastPublished(const std::string& uri) const {
    for (auto it = sent_.rbegin(); it != sent_.rend(); ++it) {
      // Responses have no method; the default of an empty string lets the search pass over them
      // without throwing.
      if (it->value("method", "") == "textDocument/publishDiagnostics" &&
          (*it)["params"]["uri"] == uri) {
        return (*it)["params"];
      }
    }
    return nullptr;
  }

  // Guards sent_. lastId_ needs no guard, as request() alone changes it, on the test's thread.
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<json> sent_;
  int lastId_ = 100;  // above the ids of the raw messages
  Server server_;     // last: its checker thread stops before the rest goes
};

// A fresh folder of files for one test.
class Folder {
 public:
  // mkdtemp writes the folder's name over the X's, so the pattern must be a writable array and not
  // a pointer to a literal.
  Folder() {
    char pattern[] = "/tmp/kesp-lsp-test-XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~Folder() { fs::remove_all(path_); }
  std::string write(const std::string& name, const std::string& text) const {
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // server can read the whole file on the next line. Folders in `name` must exist already.
    std::ofstream(path_ / name, std::ios::binary) << text;
    return (path_ / name).string();
  }
  std::string path(const std::string& name) const { return (path_ / name).string(); }
  // Built with the server's own uriOfPath, because diagnostics are looked up by comparing URI
  // strings exactly.
  std::string uri(const std::string& name) const { return uriOfPath(path(name)); }

 private:
  fs::path path_;
};

// A range within one line, zero-based, with `to` just past the last character: range(1, 0, 8)
// covers the eight characters of kes-haed on the second line.
json range(std::size_t line, std::size_t from, std::size_t to) {
  return {{"start", {{"line", line}, {"character", from}}},
          {"end", {{"line", line}, {"character", to}}}};
}

constexpr const char* kMisspelledTransform =
    "--- !KESP\n"
    "kes-haed: begin\n"
    "kes-list:\n"
    "  kes-item:\n"
    "    - @kes-value:\n";
// A list, as the kes-list above expects, so the misspelled key stays the one finding.
constexpr const char* kSource = "- one\n- two\n";

// The cases share one client and depend on order: first what is refused before initialize, then
// the handshake, then what an initialized server refuses.
TEST(Lifecycle, RequestsAndTheirErrors) {
  Client client;
  struct Case {
    const char* what;
    std::string body;
    int code;  // 0: a result
  };
  const Case before[] = {
      {"a request before initialize",
       R"({"jsonrpc":"2.0","id":1,"method":"textDocument/hover","params":{}})",
       errors::kServerNotInitialized},
  };
  // The batch and the object id both name shutdown. Were either carried out, the cases after it
  // would meet a server that is already shut down and get another error code.
  const Case during[] = {
      {"malformed JSON", R"({"jsonrpc":"2.0","id":2,"meth)", errors::kParseError},
      {"a bare value", "17", errors::kInvalidRequest},
      {"a batch", R"([{"jsonrpc":"2.0","id":3,"method":"shutdown"}])", errors::kInvalidRequest},
      {"an id that is an object", R"({"jsonrpc":"2.0","id":{},"method":"shutdown"})",
       errors::kInvalidRequest},
      {"an unknown method", R"({"jsonrpc":"2.0","id":4,"method":"workspace/symbol","params":{}})",
       errors::kMethodNotFound},
      {"hover on a document not open",
       R"({"jsonrpc":"2.0","id":5,"method":"textDocument/hover","params":{"textDocument":{"uri":"file:///none.kes"},"position":{"line":0,"character":0}}})",
       errors::kInvalidParams},
      {"completion without a position",
       R"({"jsonrpc":"2.0","id":6,"method":"textDocument/completion","params":{"textDocument":{"uri":"file:///none.kes"}}})",
       errors::kInvalidParams},
      {"a second initialize", R"({"jsonrpc":"2.0","id":7,"method":"initialize","params":{}})",
       errors::kInvalidRequest},
  };
  // Clearing first makes the count below mean exactly one answer to this message. A failed ASSERT
  // returns from the lambda only, so the remaining cases still run.
  const auto run = [&](const Case& c) {
    SCOPED_TRACE(c.what);
    client.clear();
    client.raw(c.body);
    const std::vector<json> sent = client.sent();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_TRUE(sent[0].contains("error")) << sent[0];
    EXPECT_EQ(sent[0]["error"]["code"], c.code);
    EXPECT_EQ(sent[0]["jsonrpc"], "2.0");
  };
  for (const Case& c : before) run(c);
  const json init = client.request("initialize", {{"capabilities", json::object()}});
  // A reference into `init`, which therefore has to be a named value that outlives the checks
  // below.
  const json& capabilities = init["result"]["capabilities"];
  // In the protocol 2 is incremental sync, which lets a client send the ranged edits the later
  // tests use.
  EXPECT_EQ(capabilities["textDocumentSync"]["change"], 2);
  EXPECT_EQ(capabilities["positionEncoding"], "utf-16");
  for (const char* provider :
       {"hoverProvider", "definitionProvider", "completionProvider", "codeActionProvider"}) {
    EXPECT_TRUE(capabilities.contains(provider)) << provider;
  }
  for (const Case& c : during) run(c);
  // A notification nobody handles, or a response from the client, is answered by nothing.
  client.clear();
  client.notify("$/cancelRequest", {{"id", 1}});
  client.raw(R"({"jsonrpc":"2.0","id":9,"result":null})");
  client.notify("textDocument/didChange", {{"nonsense", true}});  // logged, not answered
  // Log notifications may appear here, since they have no id. An error response would be caught
  // even with a null id, because contains() looks for the key and not its value.
  for (const json& m : client.sent()) EXPECT_FALSE(m.contains("id")) << m;
}

TEST(Lifecycle, ExitCodeSaysWhetherShutdownCameFirst) {
  {
    Client client;
    client.initialize();
    EXPECT_TRUE(client.request("shutdown", nullptr)["result"].is_null());
    // The params are empty as well, but the answer names the state of the server and not the
    // params: after shutdown a request is an invalid one.
    const json after = client.request("textDocument/hover", json::object());
    EXPECT_EQ(after["error"]["code"], errors::kInvalidRequest);
    // Shutdown alone does not end the server; it waits for the exit notification.
    EXPECT_FALSE(client.server().exited());
    client.notify("exit", nullptr);
    EXPECT_TRUE(client.server().exited());
    EXPECT_EQ(client.server().exitCode(), 0);
  }
  {
    // A new client, as the first one has already exited. Exit without a shutdown before it must
    // give 1.
    Client client;
    client.initialize();
    client.notify("exit", nullptr);
    EXPECT_TRUE(client.server().exited());
    EXPECT_EQ(client.server().exitCode(), 1);
  }
}

TEST(Diagnostics, ASlipIsPlacedAndAFixClearsIt) {
  Folder folder;
  // Same stem and folder as d.kes, which is how the two are paired. Without it the transform would
  // get a note that it has no source instead of a real check.
  folder.write("d.yaml", kSource);
  const std::string uri = folder.uri("d.kes");
  Client client;
  client.initialize();
  client.open(uri, kMisspelledTransform);
  const json published = client.diagnostics(uri);
  // Null would mean that nothing was published for the URI; stop here, before the fields are read.
  ASSERT_FALSE(published.is_null());
  EXPECT_EQ(published["version"], 1);
  ASSERT_EQ(published["diagnostics"].size(), 1u) << published;
  const json& d = published["diagnostics"][0];
  EXPECT_EQ(d["range"], range(1, 0, 8));
  EXPECT_EQ(d["severity"], 2);
  EXPECT_EQ(d["code"], "kes-name");
  EXPECT_EQ(d["source"], "kesp-check");
  EXPECT_EQ(d["message"],
            "'kes-haed' is neither a reserved key nor a directive; did you mean 'kes-head'?");
  // The source on disk was read with it; it has nothing to show.
  EXPECT_EQ(client.diagnostics(folder.uri("d.yaml"))["diagnostics"], json::array());

  // The quick fix replaces the word with the suggestion.
  const json actions =
      client.request("textDocument/codeAction", {{"textDocument", {{"uri", uri}}},
                                                 {"range", d["range"]},
                                                 {"context", {{"diagnostics", {d}}}}})["result"];
  ASSERT_EQ(actions.size(), 1u) << actions;
  EXPECT_EQ(actions[0]["kind"], "quickfix");
  // The range ends before the colon, so the new text is the bare key: the colon in the document
  // stays where it is.
  EXPECT_EQ(actions[0]["edit"]["changes"][uri],
            json::array({{{"range", range(1, 0, 8)}, {"newText", "kes-head"}}}));

  // An incremental change that fixes the key clears the diagnostic.
  client.change(uri, 2, json::array({{{"range", range(1, 5, 7)}, {"text", "ea"}}}));
  // The edit replaced 'ae' at 5 to 7 with 'ea', which turns kes-haed into kes-head. An empty list
  // has to be published for this, since a client keeps showing the old diagnostics until new ones
  // come.
  const json cleared = client.diagnostics(uri);
  EXPECT_EQ(cleared["version"], 2);
  EXPECT_EQ(cleared["diagnostics"], json::array());
}

TEST(Diagnostics, PositionsCountUtf16UnitsOfTheLine) {
  // A source slip after two characters of two UTF-16 units each.
  Folder folder;
  folder.write("s.kes", "--- !KESP\nkes-item:\n  @kes-value:\n");
  const std::string uri = folder.uri("s.yaml");
  Client client;
  client.initialize();
  client.open(uri, "\xF0\x9D\x84\x9E\xF0\x9D\x84\x9E: redis:7\n");
  const json published = client.diagnostics(uri);
  ASSERT_EQ(published["diagnostics"].size(), 1u) << published;
  EXPECT_EQ(published["diagnostics"][0]["code"], "nested-hash");
  // Two units for each of the two characters, then a colon and a blank, put redis:7 at 6 to 13.
  // Counted in bytes it would be 10 to 17, in code points 4 to 11.
  EXPECT_EQ(published["diagnostics"][0]["range"], range(0, 6, 13));
}

TEST(Lifecycle, PositionsThatAreNoUnsignedIntegersAreInvalidParams) {
  Folder folder;
  const std::string uri = folder.uri("p.kes");
  Client client;
  client.initialize();
  // Open and well-formed, so that the position is the only thing wrong with the requests below.
  client.open(uri, "--- !KESP\nkes-hash:\n");
  for (const char* position : {R"({"line":1e30,"character":0})", R"({"line":0,"character":-1})",
                               R"({"line":0.5,"character":0})"}) {
    SCOPED_TRACE(position);
    client.clear();
    // Spliced together as text, so each number reaches the server's parser just as it is spelled
    // above.
    client.raw(
        R"({"jsonrpc":"2.0","id":1,"method":"textDocument/hover","params":{"textDocument":{"uri":")" +
        uri + R"("},"position":)" + position + "}}");
    const std::vector<json> sent = client.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["error"]["code"], errors::kInvalidParams) << sent[0];
  }
  // In an edit, which has no answer, it is logged and the text is left as it was.
  client.clear();
  client.notify(
      "textDocument/didChange",
      {{"textDocument", {{"uri", uri}, {"version", 2}}},
       {"contentChanges",
        {{{"range",
           {{"start", {{"line", -1}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 0}}}}},
          {"text", "x"}}}}});
  const json hover = client.request(
      "textDocument/hover",
      {{"textDocument", {{"uri", uri}}}, {"position", {{"line", 1}, {"character", 3}}}});
  EXPECT_FALSE(hover.contains("error")) << hover;
  EXPECT_NE(hover["result"].dump().find("kes-hash"), std::string::npos) << hover;
}

TEST(Diagnostics, NotesBecomeRelatedInformation) {
  Folder folder;
  const std::string uri = folder.uri("p.yaml");
  Client client;
  client.initialize();
  client.open(uri,
              "--- !VOLP\nmain:\n  @greet:\n    who: world\ngreet:\n  @shout:\n    what: hello\n"
              "shout:\n  @print:\n    msg: @whom\n");
  const json published = client.diagnostics(uri);
  ASSERT_EQ(published["diagnostics"].size(), 1u) << published;
  const json& d = published["diagnostics"][0];
  EXPECT_EQ(d["severity"], 1);
  EXPECT_FALSE(d.contains("code"));
  EXPECT_EQ(d["range"], range(9, 9, 14));
  ASSERT_EQ(d["relatedInformation"].size(), 2u);
  EXPECT_EQ(d["relatedInformation"][0],
            json({{"location", {{"uri", uri}, {"range", range(5, 2, 8)}}},
                  {"message", "called from here"}}));
  EXPECT_EQ(d["relatedInformation"][1]["location"]["range"], range(2, 2, 8));
}

TEST(Pairing, FindingsGoToTheFileTheyAreAbout) {
  // The source is open with an unsaved slip; the transform is on disk. A
  // change to the source publishes both files of the pair.
  Folder folder;
  folder.write("site.kes", "--- !KESP\nkes-hash:\n  kes-item:\n    @kes-value:\n");
  // The file on disk has no slip and is not touched again, so the finding below can only come from
  // the buffer.
  folder.write("site.yaml", "image: redis\n");
  const std::string source = folder.uri("site.yaml");
  Client client;
  client.initialize();
  client.open(source, "image: redis\n");
  EXPECT_EQ(client.diagnostics(source)["diagnostics"], json::array());
  client.change(source, 2, json::array({{{"text", "image: redis:7\n"}}}));
  const json published = client.diagnostics(source);
  EXPECT_EQ(published["version"], 2);
  ASSERT_EQ(published["diagnostics"].size(), 1u);
  // In `image: redis:7` the value starts at 7 and ends at 14.
  EXPECT_EQ(published["diagnostics"][0]["range"], range(0, 7, 14));
  // The transform was never opened by the client, yet it gets its own, empty, list.
  EXPECT_EQ(client.diagnostics(folder.uri("site.kes"))["diagnostics"], json::array());
}

TEST(Pairing, ACommentNamesTheSourceAndAnOpenBufferIsPreferredToTheFile) {
  Folder folder;
  // write() does not create folders.
  fs::create_directories(folder.path("data"));
  folder.write("data/records.yaml", "- name: a\n- name: b\n");
  const std::string transform = folder.uri("show.kes");
  const std::string text =
      "--- !KESP\n# Shows the records.\n# kesp-source: data/records.yaml\nkes-list:\n  kes-item:\n"
      "    kes-hash:\n      nmae:\n        @kes-value:\n      kes-item:\n        @kes-skip:\n";
  Client client;
  client.initialize();
  client.open(transform, text);
  json published = client.diagnostics(transform);
  ASSERT_EQ(published["diagnostics"].size(), 1u) << published;
  EXPECT_EQ(published["diagnostics"][0]["code"], "unmatched-entry");
  EXPECT_EQ(published["diagnostics"][0]["range"], range(6, 6, 10));
  // The source opened with a key of that name: the transform is checked
  // again with the buffer, not the file.
  client.open(folder.uri("data/records.yaml"), "- nmae: a\n- nmae: b\n");
  published = client.diagnostics(transform);
  EXPECT_EQ(published["diagnostics"], json::array()) << published;
  // An edit of the source checks the transform again: one record without
  // the key brings the warning back.
  const std::string source = folder.uri("data/records.yaml");
  // Forgets the empty list published above; otherwise it would pass for the answer to the next
  // edit.
  client.clear();
  client.change(source, 2, json::array({{{"range", range(1, 2, 6)}, {"text", "name"}}}));
  published = client.diagnostics(transform);
  ASSERT_FALSE(published.is_null()) << "the transform was not checked again";
  // The transform's own version: an edit of the source starts a new check of it but does not
  // change its number.
  EXPECT_EQ(published["version"], 1);
  // Only the second record lost `nmae`. The first still has it, and one match is enough for the
  // entry.
  EXPECT_EQ(published["diagnostics"].size(), 0u) << published;
  client.change(source, 3, json::array({{{"text", "- name: a\n- name: b\n"}}}));
  EXPECT_EQ(client.diagnostics(transform)["diagnostics"].size(), 1u);
  // Closed, the source is read from its file again.
  client.change(source, 4, json::array({{{"text", "- nmae: a\n"}}}));
  // Clean again with the buffer, so that the finding after closing can only come from the file,
  // whose records still have `name`.
  EXPECT_EQ(client.diagnostics(transform)["diagnostics"], json::array());
  client.notify("textDocument/didClose", {{"textDocument", {{"uri", source}}}});
  EXPECT_EQ(client.diagnostics(transform)["diagnostics"].size(), 1u);
}

TEST(Diagnostics, NotesInTheOtherFileNameItsUri) {
  // The source node being walked is a note in the source.
  Folder folder;
  folder.write("d.yaml", "name: demo\n");
  const std::string uri = folder.uri("d.kes");
  Client client;
  client.initialize();
  client.open(uri, "--- !KESP\nkes-list:\n  kes-item:\n    @kes-value:\n");
  const json published = client.diagnostics(uri);
  ASSERT_EQ(published["diagnostics"].size(), 1u) << published;
  // The finding is published under the transform, but its note points to `name` in d.yaml, so each
  // related location has to carry its own URI.
  const json& d = published["diagnostics"][0];
  EXPECT_EQ(d["severity"], 1);
  ASSERT_EQ(d["relatedInformation"].size(), 1u) << d;
  EXPECT_EQ(d["relatedInformation"][0]["location"]["uri"], folder.uri("d.yaml"));
  EXPECT_EQ(d["relatedInformation"][0]["location"]["range"], range(0, 0, 4));
}

TEST(Pairing, ATransformWithoutASourceSaysSo) {
  Folder folder;
  const std::string uri = folder.uri("alone.kes");
  Client client;
  client.initialize();
  client.open(uri, "--- !KESP\nkes-item:\n  @kes-value:\n");
  const json published = client.diagnostics(uri);
  ASSERT_EQ(published["diagnostics"].size(), 1u);
  EXPECT_EQ(published["diagnostics"][0]["severity"], 3);
  const std::string message = published["diagnostics"][0]["message"];
  // Looked for as one string, which also fixes the order in which the candidates are named: .yaml,
  // .yml, then no extension.
  EXPECT_NE(message.find(folder.path("alone.yaml") + ", " + folder.path("alone.yml") + ", " +
                         folder.path("alone")),
            std::string::npos)
      << message;
  EXPECT_NE(message.find("# kesp-source: PATH"), std::string::npos) << message;
}

TEST(Pairing, YamlThatNoTransformReadsIsLeftAlone) {
  // A compose file is no kesp source: nothing runs, nothing is shown, until
  // a transform beside it makes it one.
  Folder folder;
  const std::string uri = folder.uri("compose.yaml");
  Client client;
  client.initialize();
  client.open(uri, "image: redis:7\n");
  // Expects an empty list that was actually published; with no message at all the value would be
  // null, which does not equal an empty array.
  EXPECT_EQ(client.diagnostics(uri)["diagnostics"], json::array());
  folder.write("compose.kes", "--- !KESP\nkes-hash:\n  kes-item:\n    @kes-value:\n");
  // The transform was written behind the server's back; saving the source is what makes it look
  // for a pair again.
  client.notify("textDocument/didSave", {{"textDocument", {{"uri", uri}}}});
  EXPECT_EQ(client.diagnostics(uri)["diagnostics"].size(), 1u);
}

TEST(CodeActions, TheCallsAtSignFollowsTheWord) {
  Folder folder;
  const std::string uri = folder.uri("p.yaml");
  Client client;
  client.initialize();
  client.open(uri, "--- !VOLP\nmain:\n  - @prnt:\n      msg: hi\n");
  const json d = client.diagnostics(uri)["diagnostics"][0];
  // Characters 4 to 9 include the at sign, so the replacement below must bring one too or the call
  // would become plain text.
  EXPECT_EQ(d["range"], range(2, 4, 9));
  const json actions =
      client.request("textDocument/codeAction", {{"textDocument", {{"uri", uri}}},
                                                 {"range", d["range"]},
                                                 {"context", {{"diagnostics", {d}}}}})["result"];
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0]["edit"]["changes"][uri][0]["newText"], "@print");
}

TEST(CodeActions, SuggestionsAndTheirReplacements) {
  struct Case {
    const char* message;
    const char* word;
    const char* replacement;  // null: no suggestion
  };
  // The replacement takes the at sign from the word and not from the suggestion: it is kept,
  // dropped or added to match. A message that puts words between `did you mean` and the quote
  // gives no suggestion, nor does an empty quote.
  const Case cases[] = {
      {"'kes-fot' is neither a reserved key nor a directive; did you mean 'kes-foot'?", "kes-fot",
       "kes-foot"},
      {"method or variable \"prnt\" not found. Define the method or fix its name. Did you mean "
       "'@print'?",
       "@prnt", "@print"},
      {"Did you mean '@print'?", "prnt", "print"},
      {"did you mean 'greet'?", "@gret", "@greet"},
      {"kes-item is not existing in hash. Did you mean the entry 'nmae'?", "nmae", nullptr},
      {"no suggestion here", "x", nullptr},
      {"did you mean ''?", "x", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const std::optional<std::string> suggestion = suggestionOf(c.message);
    if (!c.replacement) {
      EXPECT_FALSE(suggestion);
      continue;
    }
    ASSERT_TRUE(suggestion);
    EXPECT_EQ(replacementFor(c.word, *suggestion), c.replacement);
  }
}

TEST(Checker, ChecksRunOnTheirThreadAfterTheLastChange) {
  Folder folder;
  folder.write("d.yaml", kSource);
  const std::string uri = folder.uri("d.kes");
  // The one test here with real background checks, so it has to use waitFor() where the others
  // call diagnostics().
  Client client(true);
  client.initialize();
  client.open(uri, kMisspelledTransform);
  EXPECT_EQ(client.waitFor(uri, 1)["diagnostics"].size(), 1u);
  // A burst of edits: the diagnostics that come are of the last text.
  for (int version = 2; version <= 20; ++version) {
    // Both spellings have eight characters, so the same range fits each edit. Even versions are
    // right, and the burst ends on 20, which must therefore be free of findings.
    const char* key = version % 2 ? "kes-haed" : "kes-head";
    client.change(uri, version, json::array({{{"range", range(1, 0, 8)}, {"text", key}}}));
  }
  // Diagnostics of versions in between may or may not come; the test waits past them and fixes
  // only the last state.
  const json last = client.waitFor(uri, 20);
  EXPECT_EQ(last["version"], 20);
  EXPECT_EQ(last["diagnostics"], json::array());
  // Requests are answered while checks wait.
  EXPECT_TRUE(client.request("shutdown", nullptr)["result"].is_null());
}

}  // namespace
}  // namespace kesp::lsp
