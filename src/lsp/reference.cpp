// SPDX-License-Identifier: MIT
// The paragraphs as docs/cheatsheet.md words them (its last section); change
// both together, the unit tests compare them.
#include "lsp/reference.h"

#include <array>

namespace kesp::lsp {
namespace {

// Keeps the Markdown paragraph of each documented name in one constant table and gives access to
// it as a whole or by kind and name. nameDocs hands out a span over the table, and findNameDoc
// returns a pointer to one of its entries. Neither copies anything: the entries and the literals
// behind their views last as long as the program and do not change, so callers may keep the
// results and read them from several threads without a lock. Adjacent literals are joined into one
// paragraph, so each inner line needs its own "\n" or its last word would run into the next.
constexpr std::array kDocs = std::to_array<NameDoc>({
    {NameKind::ReservedKey, "kes-head",
     "**`kes-head`**: the template written first, whatever the source node is: a\n"
     "scalar is one line (`kes-head: '# Tools'`), a list of pieces forms one line,\n"
     "a code hash calls methods and built-ins. In a hash or list transform it comes\n"
     "before the first entry or item."},
    {NameKind::ReservedKey, "kes-foot",
     "**`kes-foot`**: the template written last, after the walk of the node: a\n"
     "scalar, a list of pieces for one line, or a code hash (`kes-foot: (end)`). In\n"
     "a hash or list transform it comes after the last entry or item."},
    {NameKind::ReservedKey, "kes-hash",
     "**`kes-hash`**: how a source hash is walked. A hash transform holds an\n"
     "optional `kes-head` and `kes-foot`, per-key entries named like source keys\n"
     "(each the transform of that key's value) and a `kes-item` for every key\n"
     "without an entry of its own, visited in the order the source writes them. A\n"
     "list of hash transforms walks the hash once for each. A hash with no\n"
     "`kes-hash` and no default in force stops the run: \"kes-hash is not\n"
     "existing.\"."},
    {NameKind::ReservedKey, "kes-list",
     "**`kes-list`**: how a source list is walked. A list transform holds an\n"
     "optional `kes-head` and `kes-foot` and a `kes-item`, the transform of every\n"
     "item, required even for an empty list. A list of list transforms walks the\n"
     "list once for each. A list with no `kes-list` and no default in force stops\n"
     "the run: \"kes-list is not existing.\"."},
    {NameKind::ReservedKey, "kes-scalar",
     "**`kes-scalar`**: the transform of a source scalar, written between the\n"
     "head and the foot of the transform hash, most often a list of pieces such as\n"
     "`- '- '` and `- @kes-value:`. Without it a transform hash applied to a scalar\n"
     "is run as code and fails with \"result has not assigned.\"."},
    {NameKind::ReservedKey, "kes-item",
     "**`kes-item`**: in a `kes-hash`, the transform of every entry that has no\n"
     "per-key entry of its own; in a `kes-list`, the transform of every item. A\n"
     "hash key with neither stops the run with \"kes-item is not existing in\n"
     "hash.\", a list transform without it with \"kes-item is not existing in\n"
     "list.\"."},
    {NameKind::ReservedKey, "kes-any-hash",
     "**`kes-any-hash`**: the default `kes-hash` of this node and of every node\n"
     "below it, however deep, that has no `kes-hash` of its own. It ends with the\n"
     "node whose transform sets it: the node's later siblings do not see it."},
    {NameKind::ReservedKey, "kes-any-list",
     "**`kes-any-list`**: the default `kes-list` of this node and of every node\n"
     "below it, however deep, that has no `kes-list` of its own. It ends with the\n"
     "node whose transform sets it: the node's later siblings do not see it."},
    {NameKind::Directive, "kes-key",
     "**`@kes-key:`**: writes the key of the hash entry being walked, still that\n"
     "entry's key inside the walk of a list that is its value, and the empty text\n"
     "outside any hash walk. A call needs its colon: `- @kes-key` is the text\n"
     "`@kes-key`."},
    {NameKind::Directive, "kes-value",
     "**`@kes-value:`**: writes the value of the source scalar being processed,\n"
     "the empty text outside a scalar. A call needs its colon: `- @kes-value` is\n"
     "the text `@kes-value`. In code the same value is the variable `@kes-value`\n"
     "(`msg: @kes-value`)."},
    {NameKind::Directive, "kes-indent",
     "**`@kes-indent:`**: adds one tab to the indentation that begins every later\n"
     "line. Nothing takes it away: each walk of a list or hash gives back the\n"
     "indentation it began with when it ends, after its foot. Call it in the head\n"
     "of the walk whose lines it should indent."},
    {NameKind::Directive, "kes-float",
     "**`@kes-float:`**: keeps the current line open after the list that calls\n"
     "it: the templates that follow go on adding to the same line, until the walk\n"
     "of a list or hash that began in line mode ends."},
    {NameKind::Directive, "kes-skip",
     "**`@kes-skip:`**: does nothing, a template that writes nothing at all,\n"
     "where an empty scalar template would write an empty line\n"
     "(`comment: @kes-skip:`)."},
    {NameKind::Directive, "kes-warning",
     "**`@kes-warning:`** (`msg`): writes `**** warning **** : ` and `msg` to\n"
     "standard error; the run goes on."},
    {NameKind::Directive, "kes-error",
     "**`@kes-error:`** (`msg`): writes `**** error **** : ` and `msg` to\n"
     "standard error and stops the run."},
    {NameKind::BuiltIn, "print",
     "**`@print:`** (`msg`): writes the value of `msg`; its result is empty. Like\n"
     "every built-in it reads its arguments along the callers: a `print` without\n"
     "`msg` prints the `msg` of its caller."},
    {NameKind::BuiltIn, "if",
     "**`@if:`** (`cond`, `then`): runs `then` when `cond` is true and gives what\n"
     "`then` gives, else the empty value. False is empty, `0`, `false` or `no` in\n"
     "any letter case; everything else is true. Write `then` as a list: one\n"
     "written as a hash is a call, made before `if` looks at `cond`."},
    {NameKind::BuiltIn, "nequal",
     "**`@nequal:`** (`lhs`, `rhs`): compares the two values as texts, their\n"
     "quotes resolved: `1` when they differ, empty when they are equal."},
    {NameKind::BuiltIn, "add",
     "**`@add:`** (`lhs`, `rhs`): the 32-bit sum of two integers, wrapping on\n"
     "overflow, as decimal text. It reads the texts as written: a quoted `'5'`\n"
     "counts as 0."},
});

}  // namespace

// The span covers the table itself, so its order is the order of the entries above: reserved keys,
// then directives, then built-ins. Moving an entry changes what every user of the span sees, and
// the length follows the table because to_array counts the entries.
std::span<const NameDoc> nameDocs() { return kDocs; }

// Looks a name up by exact, case-sensitive comparison, without the '@' and the colon that the
// paragraphs show. Directive with "kes-key" finds its entry, while "@kes-key", "kes-key:" and
// "Kes-Key" find nothing. A caller that takes the word from a document has to strip those marks
// first.
const NameDoc* findNameDoc(NameKind kind, std::string_view name) {
  // The loop variable must stay a reference: its address is returned, and the address of a copy
  // would dangle as soon as the loop moved on. A linear scan is enough for a table of 19 entries.
  for (const NameDoc& doc : kDocs) {
    // The kind has to match as well as the name, so "kes-key" asked for as a ReservedKey gives
    // null although the directive exists. No name stands in the table twice at present; if a pair
    // of kind and name were entered twice, the first entry would win.
    if (doc.kind == kind && doc.name == name) return &doc;
  }
  // An unknown name is an ordinary outcome, not an error, so callers must test the pointer before
  // they read the paragraph.
  return nullptr;
}

}  // namespace kesp::lsp
