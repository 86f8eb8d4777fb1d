// SPDX-License-Identifier: MIT
// The top-level runner: the program document's methods, then the built-in
// functions and the user's callbacks; the entry point; the integer scalars.
#include "runner/runner.h"

#include <array>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "runner/builtins.h"

namespace kesp {

// One scalar per distinct value, with its decimal text beside it. Entries
// live in a deque, which never moves them; a value finds its entry through
// the block of its 16 neighbouring values, so that a run of sums (a counter)
// costs one small slot each, not a hash node and an allocation.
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
    Yaml_PlainScalar node;  // digits and a sign: nothing to unquote
  };

  static constexpr int kBlockBits = 4;  // small, so that scattered values cost little more
  using Block = std::array<const Entry*, std::size_t{1} << kBlockBits>;

  const Yaml_Element* of(std::int32_t value) {
    const std::int32_t key = value >> kBlockBits;  // arithmetic: negatives have blocks too
    if (!last || key != lastKey) {
      std::unique_ptr<Block>& block = blocks[key];
      if (!block) block = std::make_unique<Block>();
      last = block.get();
      lastKey = key;
    }
    const Entry*& slot = (*last)[static_cast<std::uint32_t>(value) & ((1u << kBlockBits) - 1)];
    if (!slot) slot = &entries.emplace_back(value);
    return &slot->node;
  }

  std::deque<Entry> entries;
  std::unordered_map<std::int32_t, std::unique_ptr<Block>> blocks;
  Block* last = nullptr;
  std::int32_t lastKey = 0;
};

YamlLangRunner::YamlLangRunner(YamlLangContext* parent, const Yaml_Element* body)
    : YamlLangMethodRunner(parent, body), ints_(std::make_unique<IntCache>()) {
  if (!parent) setChainOutput(&outputSink);
}

YamlLangRunner::~YamlLangRunner() = default;

YamlLangRunner::CallTarget YamlLangRunner::resolveCall(const Yaml_Element* methodBody,
                                                      std::string_view name) {
  if (methodBody && methodBody->isHash()) {
    if (const auto* own = methodBody->getMap().find(name)) return {CallTarget::OwnEntry, *own};
  }
  if (body->isHash()) {
    if (const auto* method = body->getMap().find(name)) return {CallTarget::DocumentMethod, *method};
  }
  if (const BuiltInFunction* function = functions.find(name)) {
    return {CallTarget::Function, nullptr, function};
  }
  if (BuiltInCallback* callback = callbacks.find(name)) {
    return {CallTarget::Callback, nullptr, nullptr, callback};
  }
  return {};
}

YamlLangRunner::CallTarget YamlLangRunner::rootTarget(std::string_view name) {
  if (name.size() > RootMemo::kLongest) return resolveCall(nullptr, name);
  // The name's place picks the memo: a call node passes the same text each time.
  RootMemo& memo = rootMemos_[(reinterpret_cast<std::uintptr_t>(name.data()) >> 3) % kRootMemos];
  if (memo.size == name.size() && std::memcmp(memo.text, name.data(), name.size()) == 0 &&
      memo.functions == functions.count() && memo.callbacks == callbacks.count()) {
    return memo.target;
  }
  const CallTarget target = resolveCall(nullptr, name);
  if (!name.empty()) std::memcpy(memo.text, name.data(), name.size());
  memo.size = static_cast<std::uint8_t>(name.size());
  memo.functions = functions.count();
  memo.callbacks = callbacks.count();
  memo.target = target;
  return target;
}

ContextPtr YamlLangRunner::findOwnMethod(YamlLangContext* caller, std::string_view name) {
  const CallTarget target = rootTarget(name);
  switch (target.kind) {
    case CallTarget::OwnEntry:
    case CallTarget::DocumentMethod:
      return ContextPtr(new (caller) YamlLangBodyRunner(caller, target.method));
    case CallTarget::Function:
      return ContextPtr(new (caller) YamlLangBuiltInFunctionRunner(caller, *target.function));
    case CallTarget::Callback: {
      // The table outlives every call, so the runner refers to the entry
      // instead of copying whatever the callback has captured.
      BuiltInCallback call;
      if (*target.callback) call = std::ref(*target.callback);
      return ContextPtr(new (caller) YamlLangBuiltInDelegateRunner(caller, std::move(call)));
    }
    case CallTarget::Nothing: break;
  }
  return nullptr;
}

const Yaml_Element* YamlLangRunner::callMethod(std::string_view name) {
  if (name.empty() || name[0] != '@') throwInternal(lang_messages::kCallMethodName);
  const std::string_view method = name.substr(1);
  ContextPtr m = findMethod(this, method);
  if (!m) throw YamlLangError(lang_messages::methodNotFound(method));
  // A failed run leaves the count of evaluations in progress behind; the
  // next run on this runner must start from zero.
  std::uint32_t& inProgress = evaluationsInProgress();
  const std::uint32_t evaluations = inProgress;
  try {
    return m->run();
  } catch (...) {
    inProgress = evaluations;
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

const Yaml_Element* YamlLangRunner::makeInt(std::int32_t value) { return ints_->of(value); }

YamlLangRunner& rootRunner(YamlLangContext& context) {
  auto* runner = dynamic_cast<YamlLangRunner*>(&context.chainRoot());
  if (!runner) throwInternal(lang_messages::kNoRunnerAtRoot);
  return *runner;
}

}  // namespace kesp
