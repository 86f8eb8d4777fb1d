// SPDX-License-Identifier: MIT
// Benchmark workloads: the documents, transforms and programs that the
// generator writes to files and the micro-benchmarks build in memory. Every
// text is deterministic, so runs on two machines measure the same bytes.
#pragma once

#include <cstddef>
#include <string>

namespace kesp::bench {

/// A list of `count` five-field hashes (id, name, email, city, score), about
/// 95 bytes a record; one name in eight is single-quoted.
std::string recordsYaml(std::size_t count);
/// The same records as XML, for the XSLT comparison.
std::string recordsXml(std::size_t count);
/// One hash of `count` distinct keys in a shuffled order.
std::string wideYaml(std::size_t count);
/// `levels` nested hashes, each one space deeper than its parent.
std::string deepIndentYaml(std::size_t levels);
/// `levels` nested hashes written on one line as compact keys "k: k: ... v".
std::string deepCompactYaml(std::size_t levels);
/// deepIndentYaml's document as XML: `levels` nested elements "k" around "v".
std::string deepXml(std::size_t levels);

/// Transform: one line per record, the five values joined by ";".
std::string linesKes();
/// Transform: the same line per record, every value printed by a method of
/// the transform called from a code template.
std::string codeKes();
/// Transform that walks nothing and writes nothing: the load-only baseline.
std::string skipKes();
/// Transform of the wide hash with one per-key code template for each of
/// its `count` keys.
std::string wideKes(std::size_t count);
/// The same templates under a key the walk never reads, and a root that
/// walks nothing: wideKes's own load-only baseline.
std::string wideSkipKes(std::size_t count);
/// Stylesheet giving the same lines as linesKes from recordsXml.
std::string linesXsl();
/// Transform that walks every level of a deep document and writes its
/// bottom value.
std::string deepKes();
/// Stylesheet doing the same with deepXml, one template call a level.
std::string deepXsl();

/// Program that prints 1 to n, one recursive call per number.
std::string countVolp(std::size_t n);
/// Program that makes 2^depth - 1 calls but never nests deeper than depth:
/// its memory must not grow with the number of calls.
std::string treeVolp(std::size_t depth);
/// The counting program in Python and in Tcl; both take n as argument and
/// raise their recursion limits to fit it.
std::string countPython();
std::string countTcl();
/// The counting program in Perl and in Lua, taking n alike; neither call is
/// a tail call, so each keeps a frame per number as the others do.
std::string countPerl();
std::string countLua();
/// Programs that never end but at a limit: a method that calls itself
/// (the call depth limit), one whose "then" is a hash, so that the
/// recursion runs while if's arguments are bound (the evaluation depth
/// limit), and one whose call sits in nested sequences.
std::string runawayCallVolp();
std::string runawayThenHashVolp();
std::string runawayNestedVolp();

/// Shapes whose cost once grew faster than the input; each comes at a size
/// N and 8N (bench/shapes), and each writes a result that tests pin too.
///
/// 1. `count` one-key source hashes, in a list, walked by one transform
/// hash of `count` per-key templates.
std::string manyKeysSourceYaml(std::size_t count);
std::string manyKeysKes(std::size_t count);
/// 2. A body defining `count` methods beside its call, run `count` times.
std::string wideBodyVolp(std::size_t count);
/// 3. A call hash of `count` "@" keys (the first in table order runs),
/// run `count` times.
std::string manyCallsVolp(std::size_t count);
/// 4. Two methods calling each other by turns `depth` deep, each body
/// defining `methods` methods of its own.
std::string alternatingVolp(std::size_t depth, std::size_t methods);
/// 5. `burst` calls made one after another at recursion depth `depth`; the
/// same in transform mode: a source nested `depth` deep whose leaf runs a
/// code template of `burst` calls.
std::string burstVolp(std::size_t depth, std::size_t burst);
std::string nestedSourceYaml(std::size_t depth);
std::string burstKes(std::size_t burst);

/// A small source and transform for start-up time.
std::string smallYaml();
std::string smallKes();

}  // namespace kesp::bench
