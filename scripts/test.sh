#!/usr/bin/env bash
# Builds NorvelSetup twice and runs every test under CTest: once as shipped (g++), once with
# AddressSanitizer and UndefinedBehaviorSanitizer (clang), which also runs each fuzz target for a
# bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
ctest --preset default

cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan
