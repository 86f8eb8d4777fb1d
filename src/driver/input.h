// SPDX-License-Identifier: MIT
// The driver's input files: the names kesp derives from its arguments and
// the reading of a file whole. Shared by kesp and kesp-check, which must
// resolve and read files exactly alike.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kesp {

/// The name's extension: what follows its last '.', searched from the end
/// and stopped by ':' or '\\' (not by '/'); empty when there is none.
std::string extensionOf(std::string_view name);
/// The name, with "." + ext added when it has no extension.
std::string withDefaultExtension(std::string_view name, std::string_view ext);
/// The name with its extension replaced by ext, or added when it has none.
std::string withExtension(std::string_view name, std::string_view ext);

/// The whole content of the named file (pipes and devices too), kept for
/// the run; FileException "NAME: REASON" when it cannot be read.
std::string_view readWholeFile(const std::string& name);

/// True when the system says that no file of this name exists: what reading
/// it would report as "file not found". Nothing is opened.
bool fileIsMissing(const std::string& name);

/// The exit code of a run whose mapped input file shrank while it was
/// read (its message is "error: NAME: 5", the I/O error); 1 unless set.
void setFileLostExitCode(int code);

/// A source file read with kesp's fallbacks: the name as given, then with
/// ".yaml" added when it has no extension, then with ".yml" as its
/// extension. `name` ends as the name last tried; the last failure passes.
std::string_view readSourceFile(std::string& name);

/// The names readSourceFile tries for `name`, in its order, each once.
std::vector<std::string> sourceFileNames(std::string_view name);
/// True when none of the files that running kesp with the one argument
/// `argument` would read exists (the source under each name tried, and the
/// default transform): only then may an argument such as "--help" be taken
/// as an option, so that no run that found its files changes.
bool runWouldFindNoFile(const std::string& argument);
/// readSourceFile, except that its failure names every file tried:
/// FileException "A, B: REASON", or "A: REASON; B: REASON" when they differ.
std::string_view readSourceFileNamingAll(std::string& name);

}  // namespace kesp
