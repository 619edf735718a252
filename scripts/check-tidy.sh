#!/usr/bin/env bash
# Runs clang-tidy (Debian 12's, version 14) with the repository's .clang-tidy over the sources of the
# libraries and programs named in `folders`, compiled as the default preset compiles them; any warning
# fails it. The sources are taken from the default build's compile database, so a file added to or moved
# into one of those folders is checked without a change here. Needs `cmake --preset default` first.
# The database is g++'s; clang-tidy reads it as is, since our flags are common to both compilers.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/default
database=$build/compile_commands.json
if [ ! -f "$database" ]; then
    echo "clang-tidy: $database is missing; run 'cmake --preset default' first." >&2
    exit 1
fi

# The program's own sources, toolkit-free and Qt: not tests, tools or generated files.
folders='app|app/qt|catalogue|cli|formats|install|install/card|manual|online|platform|ui'

# The database names files under the source folder CMake was configured from; anchoring there keeps
# out the generated sources in the build folder, which repeat the folders' names.
source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
# shellcheck disable=SC2016 # the $ is one of the characters to escape
source_re=$(printf '%s' "$source_dir" | sed 's/[][\.|$(){}?+*^]/\\&/g')
files_re="^$source_re/($folders)/[^/]*\\.cpp\$"

sources() {
    sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$database" | sort -u | grep -E "$files_re" || true
}
count=$(sources | wc -l)
if [ "$count" -eq 0 ]; then
    echo "clang-tidy: no sources of $folders in $database." >&2
    exit 1
fi

tidy() {
    local jobs
    jobs=$(nproc)
    if command -v run-clang-tidy >/dev/null; then
        # Prints each file's findings in one piece, after its command line; fails when any file has one.
        run-clang-tidy -quiet -j "$jobs" -p "$build" "$files_re"
    else
        sources | xargs -d '\n' -P "$jobs" -n 1 clang-tidy -quiet -p "$build"
    fi
}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# Without the count of the warnings left out (system and Qt headers) that each file ends with.
tidy 2>&1 | grep -vE $'^(\e\\[[0-9;]*m)*[0-9]+ warnings? generated\\.$' | tee "$log"
# clang-tidy that cannot read .clang-tidy goes on with its default checks and succeeds: a run that
# checked something else than ours is a failure too.
if grep -qE '^Error parsing|error: ' "$log"; then
    echo "clang-tidy: it reported errors (above)." >&2
    exit 1
fi
echo "clang-tidy: no warnings in $count sources."
