// SPDX-License-Identifier: MIT
// YamlLangMethodRunner: runs a method whose code is a document node.
// A scalar is a value ("@name" reads a variable), a list is a sequence, a
// hash is one call: its first "@" key in table order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "runner/context.h"

namespace kesp {

/// Deepest nesting of evaluate calls on one chain; one more fails with
/// YamlLangError(evaluationDepthMessage()). Code nested inside one call
/// (sequences in sequences, calls in arguments) adds frames but no context,
/// so kMaxCallDepth alone does not bound the stack; this does. Counting to
/// 1,000,000 by recursion takes four evaluations a number (4,000,002 in
/// all) and fits; a recursion through if's arguments, three a number, stops
/// within 3 s and 1 GiB.
inline constexpr std::uint32_t kMaxEvaluationDepth = 4'100'000;
std::string evaluationDepthMessage();

class YamlLangMethodRunner : public YamlLangContext {
 public:
  YamlLangMethodRunner(YamlLangContext* parent, const Yaml_Element* body)
      : YamlLangContext(parent), body(body) {}
  /// A runner that stands for `levels` contexts of the chain (context.h).
  YamlLangMethodRunner(YamlLangContext* parent, const Yaml_Element* body, std::uint32_t levels)
      : YamlLangContext(parent, levels), body(body) {}

  /// evaluate(body).
  const Yaml_Element* run() override;
  /// A method runner for body's entry `name` when body is a hash.
  ContextPtr findOwnMethod(YamlLangContext* caller, std::string_view name) override;
  /// Evaluates code in this context; never returns null. YamlLangError
  /// "result has not assigned." for a hash without a call or an empty list.
  /// A sequence's last item is evaluated within the same call.
  virtual const Yaml_Element* evaluate(const Yaml_Element* code);
  /// evaluate(scalar) for a scalar the reader marked plain, told beforehand
  /// what it is: when `reference`, a reference to `variable` (its text
  /// after the '@'), else its own value.
  inline const Yaml_Element* evaluatePlain(const Yaml_Element* scalar, bool reference,
                                           std::string_view variable);

  const Yaml_Element* const body;
};

/// The method runner the language itself makes for a body it runs: final,
/// so it answers exactly the entries of its body and says so, which lets
/// lookups skip it where the body lacks a name. A host's own kind derives
/// from YamlLangMethodRunner instead and may answer more, so it is asked.
class YamlLangBodyRunner final : public YamlLangMethodRunner {
 public:
  YamlLangBodyRunner(YamlLangContext* parent, const Yaml_Element* body)
      : YamlLangMethodRunner(parent, body) {
    settleIfOffersNothing();
  }
  YamlLangBodyRunner(YamlLangContext* parent, const Yaml_Element* body, std::uint32_t levels)
      : YamlLangMethodRunner(parent, body, levels) {
    settleIfOffersNothing();
  }
  /// The keys of body when it is a hash, else nothing.
  OfferedMethods offeredMethods() const override;

 private:
  // A body that is no hash offers no name, which is known now: its link is
  // settled here rather than on the first lookup of every call.
  void settleIfOffersNothing() {
    if (parent && !body->isHash()) indexMarks.settleOffersNoName();
  }
};

/// Most parameters a built-in that runs without a context reads.
inline constexpr std::size_t kDirectParameters = 2;

/// The arguments of a built-in that runs without a context of its own,
/// read as its context would read them: its own bindings, then the
/// variables of the caller and further up.
class DirectArguments {
 public:
  static constexpr std::size_t kMost = 4;  // calls with more get a context
  explicit DirectArguments(YamlLangContext& caller) : caller(caller) {}
  DirectArguments(const DirectArguments&) = delete;
  DirectArguments& operator=(const DirectArguments&) = delete;

  /// Binds the value of the call's next argument, in its site's order; at
  /// most kMost. The names stay with the site, which is all that reads
  /// them, so that the frames of a recursion through arguments keep none.
  void bind(const Yaml_Element* value) {
    values_[count_] = value;
    ++count_;
  }
  /// getVariable(name) for the built-in's parameter `index`, named `name`,
  /// through the binding the call site found for it (setSlots).
  const Yaml_Element* parameter(std::size_t index, std::string_view name) const {
    const std::uint8_t slot = slots_[index];
    return slot < count_ ? values_[slot] : caller.getVariable(name);
  }
  /// Notes that the value bound i-th is a scalar written in the call,
  /// whose getInt is `number`.
  void noteNumber(std::size_t i, std::int32_t number) {
    numbers_[i] = number;
    numbered_ |= static_cast<std::uint8_t>(1u << i);
  }
  /// The getInt of parameter `index` when its binding is a noted number,
  /// which then needs neither the scalar test nor a parse; false otherwise.
  bool knownNumber(std::size_t index, std::int32_t& number) const {
    const std::uint8_t slot = slots_[index];
    if (slot >= count_ || !((numbered_ >> slot) & 1u)) return false;
    number = numbers_[slot];
    return true;
  }
  /// Which binding holds each parameter; one past the last: none does.
  void setSlots(const std::uint8_t (&slots)[kDirectParameters]) {
    for (std::size_t i = 0; i < kDirectParameters; ++i) slots_[i] = slots[i];
  }
  std::size_t count() const { return count_; }
  /// The value bound i-th, to be replaced by what it evaluates to.
  const Yaml_Element*& valueAt(std::size_t i) { return values_[i]; }
  void writeOutput(std::string_view text) const { caller.writeOutput(text); }
  const Yaml_Element* intScalar(std::int32_t value) const { return caller.intScalar(value); }
  std::int32_t intOf(const Yaml_Element& scalar) const;  // in builtins.cpp

  YamlLangContext& caller;

 private:
  const Yaml_Element* values_[kMost];
  std::int32_t numbers_[kMost];  // set where numbered_ says
  std::size_t count_ = 0;
  std::uint8_t slots_[kDirectParameters] = {};
  std::uint8_t numbered_ = 0;  // bit i: numbers_[i] is values_[i]'s getInt
};

/// A built-in run on its arguments without a context; never returns null.
using DirectBuiltIn = const Yaml_Element* (*)(const DirectArguments& arguments);
/// A built-in whose work is to run a body ("if"), given its arguments: the
/// body to run, or null when it runs none and its result is falseValue.
using DirectBodyChoice = const Yaml_Element* (*)(const DirectArguments& arguments);
/// How a built-in runs without a context of its own: on its arguments
/// (`value`), or by choosing the body to run (`body`); one of the two.
/// `parameters` names what it reads, in the order it passes to
/// DirectArguments::parameter; the rest are empty.
struct DirectForm {
  DirectBuiltIn value = nullptr;
  DirectBodyChoice body = nullptr;
  std::string_view parameters[kDirectParameters] = {};
};

/// What a call by name resolves to at the top-level runner
/// (YamlLangRunner::resolveCall).
struct CallTarget {
  enum Kind { Nothing, OwnEntry, DocumentMethod, Function, Callback } kind = Nothing;
  const Yaml_Element* method = nullptr;  // OwnEntry and DocumentMethod
  const BuiltInFunction* function = nullptr;
  BuiltInCallback* callback = nullptr;
};

/// One call node as the root of its chain remembers it (RootCalls::siteOf):
/// the call it makes (plainCall), the arguments to bind when there are few,
/// in table order, and the root's answer for the call's name.
struct CallSite {
  static constexpr std::uint8_t kManyArguments = 0xff;
  struct Argument {
    // What binding the argument takes, told when the site is taken: a list
    // as it stands, a plain scalar as its own value or as the variable it
    // names, anything else by evaluate.
    enum class Form : std::uint8_t { Evaluated, AsItStands, Value, Reference };
    std::string_view name;
    const Yaml_Element* value;
    Form form = Form::Evaluated;
    std::string_view variable;  // for a Reference: the text after its '@'
    // For a Value that is a scalar: its getInt, which "add" then need not
    // parse on every call.
    bool numbered = false;
    std::int32_t number = 0;
  };
  const Yaml_Element* node = nullptr;  // null while the slot is empty
  std::size_t entries = 0;             // the node's count, checked on every use
  CallEntry call;
  std::uint8_t argumentCount = 0;  // in `arguments`; kManyArguments: walk the table
  Argument arguments[DirectArguments::kMost];
  // Which of `arguments` binds each parameter of `slotsFor`, a built-in
  // run without a context: found once, not by name on every read.
  const DirectForm* slotsFor = nullptr;
  std::uint8_t parameterSlots[kDirectParameters] = {};
  // The root's answer, which stands while the root's counts of functions
  // and callbacks are these (the root reads and writes them).
  bool targetKnown = false;
  std::size_t functions = 0;
  std::size_t callbacks = 0;
  CallTarget target;
  // directFormOf(directOf), kept for the function last called here.
  BuiltInFunction directOf = nullptr;
  const DirectForm* direct = nullptr;
  // The root's last answer was to run `direct` without a context, which
  // stands while the counts are the same and the function's entry is
  // still directOf.
  bool runsDirect = false;
};

/// What the root of a chain makes of a call it answers itself: the callee,
/// already adopted by the caller's chain (adoptCallee), or a built-in to run
/// without a context; neither when nothing has the name. Two plain words,
/// returned in registers.
struct RootCall {
  YamlLangContext* callee = nullptr;
  const DirectForm* direct = nullptr;
};

/// The root of a chain that makes the calls no context below it answers
/// (YamlLangContext::rootAnswers): the top-level runner, whose built-ins can
/// then run without creating a context. It keeps what each call node says,
/// so that a call made again and again does not walk its tables.
class RootCalls {
 public:
  /// The site of `hash`, a call node evaluated in `self`: taken from its
  /// tables when first asked or when another node held its slot.
  /// YamlLangError "result has not assigned." when the hash has no call.
  CallSite& siteOf(YamlLangMethodRunner& self, const Yaml_Element& hash) {
    const Yaml_Table& table = hash.getMap();
    CallSite& site = sites_[slotOf(hash)];
    if (site.node == &hash && site.entries == table.count()) return site;
    return takeSite(self, hash, table, site);
  }
  /// siteOf(self, hash) for a node whose site was taken moments ago: the
  /// slot is trusted while it still holds the node.
  CallSite& siteAgain(YamlLangMethodRunner& self, const Yaml_Element& hash) {
    CallSite& site = sites_[slotOf(hash)];
    return site.node == &hash ? site : siteOf(self, hash);
  }
  /// The call of `site` made by `caller`, its arguments not yet bound: the
  /// callee that findMethod(caller, name) would give, adopted by the chain,
  /// or a direct built-in when the call can run without a context.
  virtual RootCall callFromRoot(YamlLangContext& caller, CallSite& site) = 0;
  /// callFromRoot(caller, site), made here where the site's answer stands
  /// (the root's counts of functions and callbacks are the site's): a
  /// built-in run without a context, or a method of the document, the call
  /// a recursion makes at every level.
  inline RootCall call(YamlLangContext& caller, CallSite& site);  // in method_runner.cpp

 protected:
  /// The root's functions and callbacks, whose counts tell whether a
  /// site's answer stands; they need not be constructed yet.
  RootCalls(const KeyTable<BuiltInFunction>& functions, const KeyTable<BuiltInCallback>& callbacks);
  ~RootCalls();

 private:
  // Trees do not change while they run, so a node's site stays right; the
  // count is checked anyway. Slots are picked by the node's address.
  static constexpr std::size_t kSites = 256;
  static std::size_t slotOf(const Yaml_Element& hash) {
    return (reinterpret_cast<std::uintptr_t>(&hash) >> 4) % kSites;
  }
  // siteOf's work when the slot holds another node: the site taken from
  // hash's table into the slot.
  CallSite& takeSite(YamlLangMethodRunner& self, const Yaml_Element& hash, const Yaml_Table& table,
                     CallSite& site);
  std::unique_ptr<CallSite[]> sites_;
  const KeyTable<BuiltInFunction>& functions_;
  const KeyTable<BuiltInCallback>& callbacks_;
};

}  // namespace kesp
