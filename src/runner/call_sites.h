// SPDX-License-Identifier: MIT
// Call sites: what the root of a chain keeps of each call node, so that a
// call made again and again runs without walking its tables. Each device
// here shortcuts a step of the call rule (method_runner.cpp: look up, bind,
// run) and gives what that step gives; the purpose line of each says which
// step and when it holds. A chain whose root keeps no sites (rootCalls()
// null) makes every call by the rule alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "runner/call_rule.h"
#include "runner/method_runner.h"

namespace kesp {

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
    return slot < count_ ? values_[slot] : caller.readVariable(name);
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
  const Yaml_Element* valueAt(std::size_t i) const { return values_[i]; }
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

/// The root's answer for a call's name: the one memory of it, kept by the
/// root per name (RootCalls::answerFor) and found again from a call site
/// by where the site's name lies. It stands while the root's counts of
/// functions and callbacks are these (a table's entries never move or go,
/// so a changed value is read through the same place).
struct RootAnswer {
  static constexpr std::size_t kLongest = 30;  // longer names are resolved every time
  char text[kLongest];
  std::uint8_t size = kLongest + 1;  // matches no name
  const char* at = nullptr;          // where the name was last asked about
  std::size_t functions = 0;
  std::size_t callbacks = 0;
  CallTarget target;
  // directFormOf(directOf), kept for the function last called by the name.
  BuiltInFunction directOf = nullptr;
  const DirectForm* direct = nullptr;

  /// The answer for no name, never written: its `at` is null.
  static const RootAnswer none;
};

/// One call node as the root of its chain keeps it (RootCalls::siteOf).
///
/// Shortcuts look up: the call key, found once (plainCall), which holds
/// while the node's count of entries is the one it was taken with.
/// Shortcuts bind: the arguments, up to DirectArguments::kMost in table
/// order, each with its form (Argument::Form), which holds because nodes do
/// not change while they run.
/// Shortcuts look up, at the root: the root's answer for the call's name
/// (RootAnswer), which holds while the answer is still for the site's name
/// and the root's counts of functions and callbacks are the ones it was
/// given with.
struct CallSite {
  static constexpr std::uint8_t kManyArguments = 0xff;
  struct Argument {
    // What binding the argument takes, told when the site is taken: a list
    // as it stands, a plain scalar as its own value or as the variable it
    // names, a hash as the call it makes (evaluateCall), anything else by
    // evaluate. Each gives what evaluate would.
    enum class Form : std::uint8_t { Evaluated, AsItStands, Value, Reference, Call };
    std::string_view name;
    const Yaml_Element* value;
    Form form = Form::Evaluated;
    std::string_view variable;  // for a Reference: the text after its '@'
    // A written number: for a Value that is a scalar, its getInt, which
    // "add" then need not parse on every call.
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
  // The root's answer for the call's name, when it was last asked; it is
  // the name's while its `at` is the name's place. Until then, and for a
  // name too long to keep, one whose `at` is no name's.
  const RootAnswer* answer = &RootAnswer::none;
  // The answer was to run answer->direct without a context, which stands
  // while the answer does and the function's entry is still its directOf.
  bool runsDirect = false;
};

/// What the root of a chain makes of a call it answers itself: the callee,
/// already adopted by the caller's chain (adoptCallee), or a built-in to run
/// without a context; neither when nothing has the name. Two plain words,
/// returned in registers.
struct RootCall {
  YamlLangContext* callee = nullptr;
  const DirectForm* direct = nullptr;
  // The callee's body where it is a YamlLangBodyRunner (StartedCall::node).
  const Yaml_Element* body = nullptr;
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
  /// or a direct built-in when the call can run without a context. Where
  /// the site's answer stands, a built-in run without a context or a method
  /// of the document (the call a recursion makes at every level) is told in
  /// line.
  inline RootCall call(YamlLangContext& caller, CallSite& site);  // in call_sites.cpp

 protected:
  /// The root's functions and callbacks, whose counts tell whether a
  /// site's answer stands; they need not be constructed yet.
  RootCalls(const KeyTable<BuiltInFunction>& functions, const KeyTable<BuiltInCallback>& callbacks);
  ~RootCalls();
  /// What a call by `name` resolves to at the root (its resolveCall).
  virtual CallTarget resolveAtRoot(std::string_view name) = 0;
  /// The context for `target` with `caller` as its parent; null for Nothing.
  virtual ContextPtr makeCallee(YamlLangContext* caller, const CallTarget& target) = 0;
  /// The root's answer for `name`, renewed where it no longer stands; null
  /// for a name longer than RootAnswer::kLongest, which is not kept.
  RootAnswer* answerFor(std::string_view name);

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
  // call's work where the answer is not told in line: the answer renewed
  // if it no longer stands, then the callee it names.
  RootCall callFromRoot(YamlLangContext& caller, CallSite& site);
  static constexpr std::size_t kAnswers = 64;
  std::unique_ptr<CallSite[]> sites_;
  std::unique_ptr<RootAnswer[]> answers_;
  const KeyTable<BuiltInFunction>& functions_;
  const KeyTable<BuiltInCallback>& callbacks_;
};

/// The call that `hash`, a call node evaluated in `self`, makes, through
/// the root's site of it: the callee ready to run with its arguments bound,
/// or the call's result when a built-in ran without a context. What the
/// rule (startCallByRule) gives, in fewer steps.
StartedCall startSiteCall(YamlLangMethodRunner& self, RootCalls& root, const Yaml_Element& hash);

}  // namespace kesp
