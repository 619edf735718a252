#!/usr/bin/env bash
# Builds the Debian package twice from the current commit, each time in a fresh clone under the
# temporary folder (the two paths differ in length), and compares the two .deb files byte for byte.
# On a difference it names the archive members, the tarball entries and the package's files that
# differ. Only the package's targets are built. Not part of the tests: it builds twice.
#   bash scripts/check-reproducible.sh [--keep]
#   bash scripts/check-reproducible.sh --compare FIRST.deb SECOND.deb
# --keep leaves the two clones and their builds behind for a closer look; --compare only compares two
# packages built elsewhere.
# A compiler launcher given in the environment (CMAKE_CXX_COMPILER_LAUNCHER=ccache
# CMAKE_C_COMPILER_LAUNCHER=ccache) is used; ccache then hashes each clone's paths as the compiler
# sees them after the build's prefix maps, so that a hit never hides a path that leaks into a file.
set -euo pipefail
cd "$(dirname "$0")/.."

# Compares the packages $1 and $2, using the empty folder $3; says what differs. Fails on a difference.
compare() {
    local first=$1 second=$2 scratch=$3
    if cmp -s "$first" "$second"; then
        echo "the two packages are identical: $(sha256sum <"$first" | cut -d' ' -f1)"
        return 0
    fi
    echo "the two packages differ" >&2
    # The .deb is an ar archive: debian-binary, the control and the payload (data) tarballs.
    local side member kind part
    for side in one two; do
        mkdir -p "$scratch/$side/ar" "$scratch/$side/control" "$scratch/$side/data"
    done
    (cd "$scratch/one/ar" && ar x "$first")
    (cd "$scratch/two/ar" && ar x "$second")
    for member in $(ar t "$first"); do
        if ! cmp -s "$scratch/one/ar/$member" "$scratch/two/ar/$member"; then
            echo "archive member differs: $member" >&2
        fi
    done
    if ! diff <(ar tv "$first") <(ar tv "$second") >"$scratch/ar.diff"; then
        echo "archive member headers differ (times, owners, modes):" >&2
        cat "$scratch/ar.diff" >&2
    fi
    # The tarballs' entries: names, modes, owners, sizes and times.
    for kind in ctrl fsys; do
        if ! diff <(dpkg-deb "--$kind-tarfile" "$first" | tar -tv --full-time) \
            <(dpkg-deb "--$kind-tarfile" "$second" | tar -tv --full-time) >"$scratch/$kind.diff"; then
            echo "$([ $kind = ctrl ] && echo control || echo data) tarball entries differ (names, modes, owners, sizes or times):" >&2
            head -n 40 "$scratch/$kind.diff" >&2
        fi
    done
    dpkg-deb -e "$first" "$scratch/one/control"
    dpkg-deb -e "$second" "$scratch/two/control"
    dpkg-deb -x "$first" "$scratch/one/data"
    dpkg-deb -x "$second" "$scratch/two/data"
    for part in control data; do
        (
            cd "$scratch/one/$part" && find . -type f -o -type l
            cd "$scratch/two/$part" && find . -type f -o -type l
        ) | sort -u | while read -r file; do
            local a=$scratch/one/$part/$file b=$scratch/two/$part/$file
            if { [ ! -e "$a" ] && [ ! -L "$a" ]; } || { [ ! -e "$b" ] && [ ! -L "$b" ]; }; then
                echo "$part file in one package only: ${file#./}" >&2
            elif [ -L "$a" ] || [ -L "$b" ]; then
                [ "$(readlink "$a")" = "$(readlink "$b")" ] || echo "$part link differs: ${file#./}" >&2
            elif ! cmp -s "$a" "$b"; then
                echo "$part file differs: ${file#./} ($(cmp -l "$a" "$b" 2>/dev/null | wc -l) bytes differ)" >&2
            fi
        done
    done
    return 1
}

keep=false
case "${1:-}" in
--keep) keep=true ;;
--compare)
    [ $# -eq 3 ] || { echo "usage: bash scripts/check-reproducible.sh --compare FIRST.deb SECOND.deb" >&2; exit 2; }
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/norvel-repro.XXXXXX")
    trap 'rm -rf "$scratch"' EXIT
    compare "$(realpath "$2")" "$(realpath "$3")" "$scratch"
    exit
    ;;
"") ;;
*) echo "usage: bash scripts/check-reproducible.sh [--keep] | --compare FIRST.deb SECOND.deb" >&2; exit 2 ;;
esac

commit=$(git rev-parse HEAD)
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    echo "note: uncommitted changes are not part of the check; it builds commit $commit" >&2
fi
source=$PWD
work=$(mktemp -d "${TMPDIR:-/tmp}/norvel-repro.XXXXXX")
if $keep; then
    echo "keeping $work"
else
    trap 'rm -rf "$work"' EXIT
fi
# The package's programs and the files generated for it: icons, manual pages, completion, changelog.
targets=(norvel-cli norvel-setup norvel-icons norvel-cli-docs norvel-package-files)

# Clones the commit into $1 and builds the package there; prints the .deb's path.
build() {
    local tree=$1
    git clone --quiet --no-checkout "$source" "$tree"
    git -C "$tree" checkout --quiet --detach "$commit"
    (
        cd "$tree"
        export CCACHE_BASEDIR=$tree CCACHE_HASHDIR=true
        cmake --preset default >build.log 2>&1
        cmake --build build/default -j "$(nproc)" --target "${targets[@]}" >>build.log 2>&1
        cpack --preset default >>build.log 2>&1
    ) || { echo "the build in $tree failed; the end of its log:" >&2; tail -n 30 "$tree/build.log" >&2; exit 1; }
    local debs=("$tree"/build/default/package/*.deb)
    [ -f "${debs[0]}" ] || { echo "no package in $tree/build/default/package" >&2; exit 1; }
    echo "${debs[0]}"
}

echo "building $commit twice under $work"
first=$(build "$work/a")
second=$(build "$work/second-build-of-the-same-commit")
echo "first:  $first"
echo "second: $second"
compare "$first" "$second" "$work/compare"
