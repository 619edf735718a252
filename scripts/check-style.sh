#!/usr/bin/env bash
# Fails when a C or C++ source differs from what clang-format (Debian 12's, version 14) makes of it
# with the repository's .clang-format (`clang-format -i FILE` fixes one), or when two sources share a
# file name.
set -euo pipefail
cd "$(dirname "$0")/.."
find . \( -path ./build -o -path ./.git \) -prune -o \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print0 |
    sort -z | xargs -0 clang-format --dry-run -Werror
echo "Formatting: every source as clang-format writes it."

# One name, one file: a file name found in two folders would leave a reader guessing which one an
# include, a log line or a stack trace means.
shared=$(find . \( -path ./build -o -path ./.git \) -prune -o \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) \
    -printf '%f\n' | sort | uniq -d)
if [ -n "$shared" ]; then
    echo "Sources that share a file name (rename one of each):" >&2
    for name in $shared; do
        find . \( -path ./build -o -path ./.git \) -prune -o -name "$name" -print >&2
    done
    exit 1
fi
echo "File names: no two sources share one."
