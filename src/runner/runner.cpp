#include "runner/runner.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "yaml/scalar.h"

namespace kesp {

namespace {

// Reads a built-in's argument, which must be a scalar.
const Yaml_Element* scalarArgument(YamlLangContext& context, std::string_view builtIn,
                                   std::string_view name) {
  const Yaml_Element* value = context.getVariable(name);
  if (!value->isScalar()) {
    throw YamlLangError(std::string(builtIn) + ": " + std::string(name) + " is not a scalar.");
  }
  return value;
}

// A scalar's value, as a view of its text when that needs no copy.
std::string_view valueOf(const Yaml_Element* scalar, std::string& owned) {
  if (const std::optional<std::string_view> view = unquotedView(scalar->getText())) return *view;
  owned = scalar->getString();
  return owned;
}

const Yaml_Element* printBuiltIn(YamlLangContext& context) {
  std::string owned;
  context.writeOutput(valueOf(scalarArgument(context, "print", "msg"), owned));
  return &falseValue;
}

const Yaml_Element* ifBuiltIn(YamlLangContext& context) {
  if (!scalarArgument(context, "if", "cond")->getBool()) return &falseValue;
  // The context lives exactly as long as the call, so it needs no heap.
  YamlLangMethodRunner then(&context, context.getVariable("then"));
  return then.run();
}

const Yaml_Element* nequalBuiltIn(YamlLangContext& context) {
  const Yaml_Element* lhs = scalarArgument(context, "nequal", "lhs");
  const Yaml_Element* rhs = scalarArgument(context, "nequal", "rhs");
  std::string ownedLhs;
  std::string ownedRhs;
  return valueOf(lhs, ownedLhs) == valueOf(rhs, ownedRhs) ? &falseValue : &trueValue;
}

const Yaml_Element* addBuiltIn(YamlLangContext& context) {
  const std::int32_t lhs = scalarArgument(context, "add", "lhs")->getInt();
  const std::int32_t rhs = scalarArgument(context, "add", "rhs")->getInt();
  // Two's complement wrap-around, without the undefined signed overflow.
  const auto sum = static_cast<std::int32_t>(static_cast<std::uint32_t>(lhs) +
                                             static_cast<std::uint32_t>(rhs));
  return rootRunner(context).makeInt(sum);
}

}  // namespace

// One scalar per distinct value, with its decimal text beside it.
struct YamlLangRunner::IntCache {
  struct Entry {
    explicit Entry(std::int32_t value) : length(format(digits, value)), node({digits, length}) {}

    static std::size_t format(char* out, std::int32_t value) {
      char reversed[10];
      std::size_t n = 0;
      // The magnitude as unsigned, so that INT_MIN has one too.
      std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value)
                                          : static_cast<std::uint32_t>(value);
      do {
        reversed[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
      } while (magnitude != 0);
      std::size_t length = 0;
      if (value < 0) out[length++] = '-';
      while (n > 0) out[length++] = reversed[--n];
      return length;
    }

    char digits[11];
    std::size_t length;
    Yaml_Scalar node;
  };

  std::unordered_map<std::int32_t, std::unique_ptr<Entry>> entries;
};

YamlLangRunner::YamlLangRunner(YamlLangContext* parent, const Yaml_Element* body)
    : YamlLangMethodRunner(parent, body), ints_(std::make_unique<IntCache>()) {}

YamlLangRunner::~YamlLangRunner() = default;

ContextPtr YamlLangRunner::findOwnMethod(YamlLangContext* caller, std::string_view name) {
  if (ContextPtr method = YamlLangMethodRunner::findOwnMethod(caller, name)) return method;
  if (const BuiltInFunction* function = functions.find(name)) {
    return ContextPtr(new (caller) YamlLangBuiltInFunctionRunner(caller, *function));
  }
  if (BuiltInCallback* callback = callbacks.find(name)) {
    // The table outlives every call, so the runner refers to the entry
    // instead of copying whatever the callback has captured.
    BuiltInCallback call;
    if (*callback) call = std::ref(*callback);
    return ContextPtr(new (caller) YamlLangBuiltInDelegateRunner(caller, std::move(call)));
  }
  return nullptr;
}

void YamlLangRunner::writeOutput(std::string_view text) {
  if (!outputSink) throwInternal("output written before setOutput");
  outputSink(text);
}

const Yaml_Element* YamlLangRunner::callMethod(std::string_view name) {
  if (name.empty() || name[0] != '@') throwInternal("callMethod: the name must begin with '@'");
  const std::string_view method = name.substr(1);
  ContextPtr m = findMethod(this, method);
  if (!m) throw YamlLangError("\"" + std::string(method) + "\" not found.");
  // A failed run leaves the count of evaluations in progress behind; the
  // next run on this runner must start from zero.
  const std::uint32_t evaluations = root_->evaluations_;
  try {
    return m->run();
  } catch (...) {
    root_->evaluations_ = evaluations;
    throw;
  }
}

void YamlLangRunner::registerPrint() { functions.assign("print", &printBuiltIn); }
void YamlLangRunner::registerIf() { functions.assign("if", &ifBuiltIn); }
void YamlLangRunner::registerNequal() { functions.assign("nequal", &nequalBuiltIn); }
void YamlLangRunner::registerAdd() { functions.assign("add", &addBuiltIn); }

void YamlLangRunner::setOutput(OutputSink sink) {
  outputSink = std::move(sink);
  registerPrint();
  registerIf();
  registerNequal();
  registerAdd();
}

const Yaml_Element* YamlLangRunner::makeInt(std::int32_t value) {
  std::unique_ptr<IntCache::Entry>& entry = ints_->entries[value];
  if (!entry) entry = std::make_unique<IntCache::Entry>(value);
  return &entry->node;
}

YamlLangRunner& rootRunner(YamlLangContext& context) {
  auto* runner = dynamic_cast<YamlLangRunner*>(&context.chainRoot());
  if (!runner) throwInternal("the context chain has no runner at its root");
  return *runner;
}

}  // namespace kesp
