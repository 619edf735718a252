#!/usr/bin/env bash
# Checks the formatting of the sources, then builds NorvelSetup twice and runs every test under
# CTest: once as shipped (g++), after clang-tidy over the sources with that build's compile database;
# once with AddressSanitizer and UndefinedBehaviorSanitizer (clang), which also runs each fuzz target
# for a bounded time. Tests that need root (a tmpfs or FUSE FAT card, a mount) skip without it and say
# why; CI runs as root. The number of skipped tests and their reasons close the output.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/check-style.sh
jobs=$(nproc)

skipped=""
# Runs the tests of a preset; a failure ends the script here, with CTest's report.
run_tests() {
    local preset=$1
    local log="build/$preset/ctest-output.log"
    ctest --preset "$preset" 2>&1 | tee "$log"
    local count
    count=$(grep -cE '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' "$log" || true)
    skipped+="$preset: $count tests skipped"$'\n'
    if [ "$count" -gt 0 ]; then
        # A skipped test prints "FILE:LINE: Skipped", its reason on the next line, then its name.
        skipped+=$(awk '/: Skipped$/ { getline reason }
                        /^\[  SKIPPED \] .* \([0-9]+ ms\)$/ { print "  " $4 ": " reason }' \
            "build/$preset/Testing/Temporary/LastTest.log")$'\n'
    fi
}

cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
bash scripts/check-tidy.sh
run_tests default

cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
run_tests asan

printf '\n%s' "$skipped"
