#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# One version everywhere: what project() says (the first argument) is what
# kesp-check --version prints, what the generated kesp/version.h, kesp.pc,
# the CMake package version file and the man pages made for installation
# carry, what the man pages in docs/ and the VS Code extension show and what
# CHANGELOG.md has a section for.
#   version.sh VERSION KESP_CHECK BUILD_DIR
set -uo pipefail
version=$1 check=$2 build=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
failures=0
fail() {
  echo "version: $*" >&2
  failures=$((failures + 1))
}
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "project()'s version '$version' is not MAJOR.MINOR.PATCH"
IFS=. read -r major minor patch <<<"$version"

[[ $("$check" --version) == "kesp-check $version" ]] || fail "kesp-check --version prints: $("$check" --version)"

header=$build/include/kesp/version.h
grep -qx "#define KESP_VERSION_STRING \"$version\"" "$header" || fail "$header does not say $version"
grep -qx "#define KESP_VERSION_MAJOR $major" "$header" && grep -qx "#define KESP_VERSION_MINOR $minor" "$header" &&
  grep -qx "#define KESP_VERSION_PATCH $patch" "$header" || fail "$header's numbers are not $major, $minor, $patch"

grep -qx "Version: $version" "$build/kesp.pc" || fail "kesp.pc does not say $version"
grep -q "set(PACKAGE_VERSION \"$version\")" "$build/kespConfigVersion.cmake" ||
  fail "kespConfigVersion.cmake does not say $version"

for page in kesp.1 kesp-check.1 kesp-lsp.1; do
  # kesp-lsp's page is made only where kesp-lsp is built.
  [[ $page == kesp-lsp.1 && ! -f $build/man/$page ]] && continue
  for file in "$build/man/$page" "$root/docs/$page"; do
    title=$(grep -m1 '^\.TH ' "$file")
    [[ $title == *"\"kesp $version\""* ]] || fail "$file's title line is: $title"
  done
done
grep -q "^  \"version\": \"$version\",$" "$root/editors/vscode/kesp/package.json" ||
  fail "the VS Code extension's package.json does not say $version"
grep -qF -- '\-\-version' "$root/docs/kesp.1" || fail "kesp.1 does not say where the version is printed"

grep -Eq "^## \[$version\] - [0-9]{4}-[0-9]{2}-[0-9]{2}$" "$root/CHANGELOG.md" ||
  fail "CHANGELOG.md has no section '## [$version] - DATE'"
grep -qx '## \[Unreleased\]' "$root/CHANGELOG.md" || fail "CHANGELOG.md has no section [Unreleased]"

if ((failures > 0)); then
  echo "version: $failures check(s) failed" >&2
  exit 1
fi
echo "version: $version in kesp-check, version.h, kesp.pc, the CMake package, the man pages and CHANGELOG.md"
