// SPDX-License-Identifier: MIT
// Loading, linting and running under the trace, and turning each failure
// into a finding with its notes.
#include "check/checker.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "check/classes.h"
#include "check/code_lint.h"
#include "check/layout_lint.h"
#include "check/messages.h"
#include "check/node_set.h"
#include "check/records.h"
#include "check/refusal.h"
#include "check/source_lint.h"
#include "runner/lang_error.h"
#include "runner/runner.h"
#include "runner/trace.h"
#include "transform/transformer.h"
#include "yaml/error.h"
#include "yaml/load.h"

namespace kesp::check {

namespace {

struct Fix {
  std::string_view start;  // the message, or how it begins
  std::string_view fix;
};

// The fixes of docs/errors.md, for the messages of a run.
constexpr Fix kFixes[] = {
    {"\"main\" not found.", "add the method 'main'"},
    {"method or variable \"", "define the method or fix its name"},
    {"variable \"", "pass the argument, or bind it in a caller"},
    {"result has not assigned.",
     "a hash run as code needs an '@' call; quote text that holds ': ', or add kes-scalar"},
    {"print: msg is not a scalar.", "give a text or a call"},
    {"if: cond is not a scalar.", "give a value or a call"},
    {"nequal: ", "give a value or a call"},
    {"add: ", "give a value or a call"},
    {"call depth limit", "give the recursion an end (an if whose then is a list)"},
    {"evaluation depth limit", "flatten the code, or give its recursion an end"},
    {transform_messages::kNoList, "add kes-list (or a default kes-any-list)"},
    {transform_messages::kNoHash, "add kes-hash (or a default kes-any-hash)"},
    {transform_messages::kNoListItem, "add kes-item"},
    {transform_messages::kRepeatedKey, "write each key once"},
    {transform_messages::kScalarListItem, "make every item a transform hash (or a list of them)"},
    {transform_messages::kScalarHashItem, "make every item a transform hash (or a list of them)"},
    {"getString on a node that is not a scalar", "give a text or a call"},
    {"transform nesting limit", "flatten the data"},
};

// The source's warnings, into the report as they are found.
class SourceSink final : public FindingSink {
 public:
  SourceSink(Reporter& reporter, const Document& document) : reporter_(reporter), document_(document) {}
  bool wants(std::size_t offset, std::string_view warningClass) override {
    return reporter_.wants(document_, offset, warningClass);
  }
  void take(Finding finding) override { reporter_.report(document_, finding); }

 private:
  Reporter& reporter_;
  const Document& document_;
};

// Writes the report when a check ends, however it ends, while the
// documents it points into still stand.
struct FinishOnExit {
  explicit FinishOnExit(Reporter& reporter) : reporter(reporter) {}
  ~FinishOnExit() { reporter.finish(); }
  Reporter& reporter;
};

// A loaded document, or the finding that it could not be loaded.
const Yaml_Element* load(std::string_view tag, Document& document, Reporter& reporter,
                         Arena& arena) {
  try {
    return loadYaml(tag, document.lines.text(), arena);
  } catch (const Yaml_Error& e) {
    std::string message = e.getMessage();
    std::size_t offset = e.offset() == Yaml_Error::kNoOffset ? 0 : e.offset();
    const Refusal refusal = explainRefusal(document.lines.text(), offset, message, tag);
    message = joinFix(message, refusal.hint);
    reporter.report(document, {refusal.offset, Severity::Error, std::move(message)});
    if (refusal.cause != Refusal::kNoCause) {
      reporter.report(document, {refusal.cause, Severity::Note, refusal.causeNote});
    }
  } catch (const Exception& e) {
    reporter.report(document, {0, Severity::Error, e.getMessage()});
  }
  return nullptr;
}

void reportAll(Reporter& reporter, const PlacedFindings& findings) {
  for (const Placed& f : findings) {
    if (!reporter.reportAt(f.at, f.severity, f.message, f.warningClass)) {
      reporter.reportPlaceless(f.severity, f.message, f.warningClass);
    }
  }
}

// Follows a transform run: what the trace hooks show, and the messages the
// transform writes.
class TransformWatch final : public trace::Observer {
 public:
  TransformWatch(const Yaml_Element* transform, Reporter& reporter)
      : linter_(transform, true), reporter_(reporter), records_(transform) {}

  CodeLinter& linter() { return linter_; }

  void scalarTemplate(const Yaml_Element* t) override { linter_.lintScalarTemplate(t); }
  void codeTemplate(const Yaml_Element* t) override { linter_.lintCode(t); }
  void hashWalked(const Yaml_Element* ht, const Yaml_Element* s) override {
    if (ht == lastWalk_) return;
    lastWalk_ = ht;
    auto& samples = walked_[ht];
    if (samples.size() < kSamples) samples.push_back(s);
  }
  void recordWalked(const Yaml_Element* ht, const Yaml_Element* s, std::size_t depth,
                    bool floating) override {
    records_.walked(ht, s, depth, floating);
  }
  void entryMatched(const Yaml_Element* entry) override {
    if (entry == lastMatch_) return;
    lastMatch_ = entry;
    // Each entry once: the set grows with the entries, not with the source.
    matched_.insert(entry);
  }

  // A line for standard error from kes-warning or kes-error.
  void message(std::string_view line) {
    using namespace transform_messages;
    if (line.starts_with(kErrorPrefix)) {
      pendingError_ =
          std::string(messages::kErrorPrefix) + std::string(line.substr(kErrorPrefix.size()));
      return;
    }
    if (line == kError) {
      pendingError_.clear();
      return;
    }
    std::string text = line.starts_with(kWarningPrefix)
                           ? std::string(line.substr(kWarningPrefix.size()))
                           : std::string(messages::kWarningWithoutMsg);
    const trace::Failure here = trace::describe(trace::innermost());
    if (!reporter_.reportAt(trace::placeOf(here.inner), Severity::Warning, text,
                            classes::kKesWarning)) {
      reporter_.reportPlaceless(Severity::Warning, text, classes::kKesWarning);
    }
    noteSource(here);
  }

  // The note on the source node being walked.
  void noteSource(const trace::Failure& f) {
    if (f.sourceKeyed && f.sourceKey.data()) {
      reporter_.reportAt(f.sourceKey, Severity::Note,
                         std::string(messages::kWhileWalkingKey) + std::string(f.sourceKey) + "'");
    } else if (f.source) {
      reporter_.reportAt(Yaml_anchorOf(f.source), Severity::Note,
                         std::string(messages::kWhileWalking));
    }
  }

  const std::string& pendingError() const { return pendingError_; }

  // Records whose keys differ from those walked with them, each warning
  // followed by its note.
  void reportRecords() { reportAll(reporter_, records_.findings()); }

  // Per-key entries of the hash transforms walked that no source key took.
  void reportUnmatched() {
    std::vector<Placed> found;
    for (const auto& [ht, samples] : walked_) {
      const auto* hash = static_cast<const Yaml_Hash*>(ht);
      // Made at the first entry left unmatched: a wide transform may leave
      // many, each to be compared with as many source keys.
      std::optional<NearestNames> sourceKeys;
      for (std::string_view key : hash->getKeys()) {
        // kes- names are the name check's matter, the empty key the layout check's.
        if (key.starts_with("kes-") || key.empty()) continue;
        const Yaml_Element* entry = hash->get(key);
        if (matched_.contains(entry)) continue;
        if (!sourceKeys) {
          std::vector<std::string_view> keys;
          for (const Yaml_Element* s : samples) {
            const Yaml_Keys sampleKeys = static_cast<const Yaml_Hash*>(s)->getKeys();
            keys.insert(keys.end(), sampleKeys.begin(), sampleKeys.end());
          }
          sourceKeys.emplace(keys);
        }
        std::string message = quoted(key) + " " + std::string(messages::kUnmatchedEntry);
        const std::string_view near = sourceKeys->nearest(key);
        if (!near.empty())
          message += "; " + std::string(messages::kDidYouMean) + quoted(near) + "?";
        found.push_back({key, Severity::Warning, std::move(message), classes::kUnmatchedEntry});
      }
    }
    std::sort(found.begin(), found.end(),
              [](const Placed& a, const Placed& b) { return a.at.data() < b.at.data(); });
    reportAll(reporter_, found);
  }

 private:
  static constexpr std::size_t kSamples = 8;
  CodeLinter linter_;
  Reporter& reporter_;
  std::string pendingError_;
  const Yaml_Element* lastWalk_ = nullptr;
  const Yaml_Element* lastMatch_ = nullptr;
  std::unordered_map<const Yaml_Element*, std::vector<const Yaml_Element*>> walked_;
  NodeSet matched_;
  RecordWatch records_;
};

// A hash without calls that holds reserved keys: a transform hash, which
// meets a scalar as code when it has no kes-scalar.
bool isTransformHash(const Yaml_Element* node) {
  if (!node || !node->isHash()) return false;
  bool reserved = false;
  for (std::string_view key : static_cast<const Yaml_Hash*>(node)->getKeys()) {
    if (!key.empty() && key.front() == '@') return false;
    if (isReservedKey(key)) reserved = true;
  }
  return reserved;
}

// The kinds of source node a transform hash walks, with the key of each:
// "a list (kes-list) and a hash (kes-any-hash)"; empty for none.
std::string kindsWalked(const Yaml_Element* transform) {
  constexpr std::pair<std::string_view, std::string_view> kKinds[] = {{"kes-list", "a list"},
                                                                      {"kes-any-list", "a list"},
                                                                      {"kes-hash", "a hash"},
                                                                      {"kes-any-hash", "a hash"}};
  std::string kinds;
  for (const auto& [key, kind] : kKinds) {
    if (!transform->get(key)) continue;
    if (!kinds.empty()) kinds += " and ";
    kinds += std::string(kind) + " (" + std::string(key) + ")";
  }
  return kinds;
}

// A transform hash that met text, where it walks lists or hashes: the fault
// is told at the source node, the transform noted. False when the source
// node has no place to point at.
bool reportTextMet(const trace::Failure& f, Reporter& reporter, const Yaml_Element* sourceRoot,
                   const Document* sourceDocument) {
  // One with kes-scalar met it as a template (a kes-head), not as its transform.
  if (f.inner->get("kes-scalar")) return false;
  const bool empty = f.source == sourceRoot && f.source->getText().empty();
  std::string why(empty ? messages::kEmptySource : messages::kSourceIsText);
  const std::string kinds = kindsWalked(f.inner);
  if (kinds.empty()) {
    why += messages::kTransformHandlesNoText;
  } else {
    why += messages::kTransformHandlesOnly;
    why += kinds;
  }
  why += messages::kAddScalar;
  if (empty) why += messages::kOrFillTheSource;
  const std::string message = joinFix(lang_messages::kNoResult, why);
  // An empty source has no node to point at: its first line.
  if (empty && sourceDocument) {
    reporter.report(*sourceDocument, {0, Severity::Error, message});
  } else if (!reporter.reportAt(Yaml_anchorOf(f.source), Severity::Error, message)) {
    return false;
  }
  reporter.reportAt(trace::placeOf(f.inner), Severity::Note, std::string(messages::kWalkedWith));
  return true;
}

// "getString on a node that is not a scalar" names an operation of the
// tree: say instead which argument of which call was no scalar, there.
void explainNotAScalar(const trace::Failure& f, std::string& message, std::string_view& at) {
  if (f.inner && f.inner->isHash()) {
    for (std::string_view key : static_cast<const Yaml_Hash*>(f.inner)->getKeys()) {
      if (key.size() < 2 || key.front() != '@') continue;
      const Yaml_Element* arguments = f.inner->get(key);
      if (!arguments->isHash()) continue;
      for (std::string_view argument : static_cast<const Yaml_Hash*>(arguments)->getKeys()) {
        if (arguments->get(argument)->isScalar()) continue;
        message =
            joinFix(lang_messages::notAScalar(key.substr(1), argument), messages::kNotAScalarFix);
        at = argument;
        return;
      }
    }
  }
  message = joinFix(messages::kNotAScalar, messages::kNotAScalarFix);
}

// A failure of the run, at the place the trace recorded, with its notes.
void reportFailure(const Exception& e, Reporter& reporter, const Yaml_Element* document,
                   const Yaml_Element* sourceRoot, TransformWatch* watch,
                   const Document* sourceDocument = nullptr) {
  const trace::Failure& f = trace::lastFailure();
  std::string message = e.getMessage();
  std::string_view at = f.at.data() ? f.at : trace::placeOf(f.inner);

  if (message == transform_messages::kAborted && watch && !watch->pendingError().empty()) {
    message = watch->pendingError();
  } else if (message == lang_messages::kNoResult && watch && f.source && f.source->isScalar() &&
             isTransformHash(f.inner) && reportTextMet(f, reporter, sourceRoot, sourceDocument)) {
    return;
  } else if (message.ends_with(messages::kInternalNotAScalar)) {
    explainNotAScalar(f, message, at);
  } else if (message == transform_messages::kNoHashItem && f.sourceKeyed && f.inner) {
    // Name the key, and the entry it most likely meant.
    message = joinFix(message, std::string(messages::kNoEntryForKey) + quoted(f.sourceKey) +
                                   std::string(messages::kNoEntryFix));
    std::vector<std::string_view> entries;
    for (std::string_view k : static_cast<const Yaml_Hash*>(f.inner)->getKeys()) {
      if (!isReservedKey(k)) entries.push_back(k);
    }
    const std::string_view near = nearestName(f.sourceKey, entries);
    if (!near.empty())
      message = joinFix(message, std::string(messages::kDidYouMeanEntry) + quoted(near) + "?");
  } else if (message == transform_messages::kRepeatedKey && f.source && sourceRoot) {
    // What is wrong is the source: point there, and note the transform.
    if (Document* source = reporter.documentOf(Yaml_anchorOf(f.source))) {
      if (std::optional<Finding> repeated =
              explainRepeatedKey(source->lines.text(), sourceRoot, f.source)) {
        repeated->message = joinFix(message, repeated->message);
        repeated->severity = Severity::Error;
        reporter.report(*source, *repeated);
        reporter.reportAt(at, Severity::Note, std::string(messages::kWalkedWith));
        return;
      }
    }
    message = withFix(message);
  } else {
    message = withFix(message);
    // An argument written beside its call, not under it.
    constexpr std::string_view kVariable = "variable \"";
    if (message.starts_with(kVariable)) {
      const std::string_view rest = std::string_view(e.getMessage()).substr(kVariable.size());
      const std::string_view name = rest.substr(0, rest.find('"'));
      std::string_view call;
      const std::string_view beside = argumentBesideCall(f.inner, name, call);
      const Document* holder = reporter.documentOf(trace::placeOf(f.inner));
      if (beside.data() && reporter.documentOf(beside)) {
        message =
            joinFix(e.getMessage(), quoted(beside) + std::string(messages::kArgumentBeside) +
                                        quoted(call) + std::string(messages::kArgumentBesideFix));
        at = beside;
      } else if (const std::string_view item =
                     holder ? argumentAfterCall(document, holder->lines.text(), f.inner, name, call)
                            : std::string_view{};
                 item.data()) {
        message =
            joinFix(e.getMessage(), quoted(item) + std::string(messages::kArgumentAsItem) +
                                        quoted(call) + std::string(messages::kArgumentAsItemFix));
        at = item;
      }
    }
    // A misspelled call: the name it most likely meant.
    constexpr std::string_view kUnbound = "method or variable \"";
    if (message.starts_with(kUnbound) && f.inner && f.inner->isHash() && reporter.documentOf(at)) {
      const std::string_view rest = std::string_view(e.getMessage()).substr(kUnbound.size());
      const std::string_view name = rest.substr(0, rest.find('"'));
      const std::vector<std::string_view> names = callableNames(document, watch != nullptr);
      const std::string_view near = nearestName(name, names);
      if (!near.empty())
        message = joinFix(
            message, std::string(messages::kDidYouMean) + quoted("@" + std::string(near)) + "?");
    }
  }

  // kes-item one level out, beside the transform that lacks it.
  if ((e.getMessage() == transform_messages::kNoListItem ||
       e.getMessage() == transform_messages::kNoHashItem) &&
      watch && f.inner) {
    std::string_view reserved;
    const std::string_view stray = strayItemBeside(document, f.inner, reserved);
    if (stray.data()) {
      // The entry it names is what to fix, not the keys.
      message =
          joinFix(e.getMessage(), std::string(messages::kItemOneLevelOut) + std::string(reserved) +
                                      std::string(messages::kItemOneLevelOutFix) +
                                      std::string(reserved) + "'");
      at = stray;
    }
  }

  if (!reporter.reportAt(at, Severity::Error, message)) {
    // Nothing was running (a program without main): the document as a whole.
    reporter.report(reporter.primary(), {0, Severity::Error, message});
  }
  for (int i = 0; i < f.callerCount; ++i) {
    reporter.reportAt(trace::placeOf(f.callers[i]), Severity::Note,
                      std::string(messages::kCalledFrom));
  }
  if (f.moreCallers > 0) {
    reporter.reportPlaceless(Severity::Note, "and " + std::to_string(f.moreCallers) +
                                                 std::string(messages::kMoreCallers));
  }
  if (watch) watch->noteSource(f);
}

}  // namespace

std::string withFix(std::string_view message) {
  for (const Fix& fix : kFixes) {
    if (message.starts_with(fix.start)) return joinFix(message, fix.fix);
  }
  return std::string(message);
}

std::string joinFix(std::string_view message, std::string_view fix) {
  std::string result(message);
  if (fix.empty()) return result;
  // kesp's sentences end in '.', its YAML messages do not.
  if (result.ends_with('.') || result.ends_with('?')) {
    result += ' ';
    result += static_cast<char>(fix.front() >= 'a' && fix.front() <= 'z' ? fix.front() - 'a' + 'A'
                                                                         : fix.front());
    result.append(fix.substr(1));
    if (!fix.ends_with('.') && !fix.ends_with('?')) result += '.';
  } else {
    result += ": ";
    result.append(fix);
  }
  return result;
}

void checkTransform(const std::string& sourceName, std::string_view sourceText,
                    const std::string& transformName, std::string_view transformText,
                    Reporter& reporter, Arena& arena) {
  Document source(sourceName, sourceText);
  Document transform(transformName, transformText);
  reporter.addDocument(&transform);
  reporter.addDocument(&source);
  const FinishOnExit finishing(reporter);
  // Both documents are looked at, so one run shows the faults of both.
  const Yaml_Element* sourceRoot = load("", source, reporter, arena);
  const Yaml_Element* transformRoot = load("KESP", transform, reporter, arena);
  if (sourceRoot) {
    SourceSink sink(reporter, source);
    lintSource(sourceText, sourceRoot, sink);
  }
  if (transformRoot) reportAll(reporter, lintRepeatedKeys(transformRoot, false));
  if (!sourceRoot || !transformRoot) return;

  TransformWatch watch(transformRoot, reporter);
  reportAll(reporter, lintKesNames(transformRoot, sourceRoot));
  reportAll(reporter, lintLayout(transformRoot, transformText, true));
  watch.linter().lintMethods();
  reportAll(reporter, watch.linter().findings());
  watch.linter().findings().clear();

  trace::reset();
  // Uninstalled on every way out: the hooks must never reach a watch that is gone.
  struct Installed {
    explicit Installed(trace::Observer* o) { trace::setObserver(o); }
    ~Installed() { trace::setObserver(nullptr); }
  } installed(&watch);
  bool ran = false;
  try {
    runTransform(
        transformRoot, sourceRoot, [](std::string_view) {},
        [&watch](std::string_view line) { watch.message(line); });
    ran = true;
  } catch (const Exception& e) {
    reportAll(reporter, watch.linter().findings());
    watch.linter().findings().clear();
    reportFailure(e, reporter, transformRoot, sourceRoot, &watch, &source);
  }
  reportAll(reporter, watch.linter().findings());
  if (ran) watch.reportUnmatched();
  if (ran) watch.reportRecords();
}

void checkProgram(const std::string& name, std::string_view text, Reporter& reporter,
                  Arena& arena) {
  Document program(name, text);
  reporter.addDocument(&program);
  const FinishOnExit finishing(reporter);
  const Yaml_Element* root = load("VOLP", program, reporter, arena);
  if (!root) return;
  reportAll(reporter, lintRepeatedKeys(root, true));
  CodeLinter linter(root, false);
  reportAll(reporter, lintLayout(root, text, false));
  linter.lintMethods();
  reportAll(reporter, linter.findings());
  trace::reset();
  try {
    YamlLangRunner runner(nullptr, root);
    runner.setOutput([](std::string_view) {});
    runner.callMethod("@main");
  } catch (const Exception& e) {
    reportFailure(e, reporter, root, nullptr, nullptr);
  }
}

}  // namespace kesp::check
