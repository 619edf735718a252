#!/usr/bin/env bash
# Fails when a C or C++ source differs from what clang-format (Debian 12's, version 14) makes of it
# with the repository's .clang-format (`clang-format -i FILE` fixes one), or when two sources share a
# file name, or when a source of the program is longer than a reader can take in at once.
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

# A source of the program over 600 lines holds more than one thing: split it by what its parts do. The
# catalogue's rows are a table that grows with every vehicle and device, not code.
long=$(find app catalogue cli formats install manual online platform ui tools \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) \
    ! -path catalogue/CatalogueData.cpp -exec awk 'END { if (NR > 600) print FILENAME ": " NR " lines" }' {} \;)
if [ -n "$long" ]; then
    echo "Sources over 600 lines (split them by what their parts do):" >&2
    echo "$long" >&2
    exit 1
fi
echo "Lengths: no source of the program over 600 lines."
