#!/usr/bin/env bash
# Fails when a C or C++ source differs from what clang-format (Debian 12's, version 14) makes of it
# with the repository's .clang-format; `clang-format -i FILE` fixes one.
set -euo pipefail
cd "$(dirname "$0")/.."
find . \( -path ./build -o -path ./.git \) -prune -o \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print0 |
    sort -z | xargs -0 clang-format --dry-run -Werror
echo "Formatting: every source as clang-format writes it."
