#!/usr/bin/env bash
# Builds the Debian package twice from the current commit, each time in a fresh clone under the
# temporary folder (the two paths differ in length), and compares the two .deb files byte for byte.
# On a difference it names the archive members and the package's files that differ. Only the
# package's targets are built. Not part of the tests: it builds twice.
#   bash scripts/check-reproducible.sh [--keep]
# --keep leaves the two clones and their builds behind for a closer look.
# A compiler launcher given in the environment (CMAKE_CXX_COMPILER_LAUNCHER=ccache
# CMAKE_C_COMPILER_LAUNCHER=ccache) is used; ccache then hashes each clone's paths as the compiler
# sees them after the build's prefix maps, so that a hit never hides a path that leaks into a file.
set -euo pipefail
cd "$(dirname "$0")/.."
keep=false
case "${1:-}" in
--keep) keep=true ;;
"") ;;
*) echo "usage: bash scripts/check-reproducible.sh [--keep]" >&2; exit 2 ;;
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

if cmp -s "$first" "$second"; then
    echo "the two packages are identical: $(sha256sum <"$first" | cut -d' ' -f1)"
    exit 0
fi

echo "the two packages differ" >&2
# The .deb is an ar archive: debian-binary, the control and the payload (data) tarballs.
for side in one two; do
    mkdir -p "$work/$side/ar" "$work/$side/control" "$work/$side/data"
done
(cd "$work/one/ar" && ar x "$first")
(cd "$work/two/ar" && ar x "$second")
for member in $(ar t "$first"); do
    if ! cmp -s "$work/one/ar/$member" "$work/two/ar/$member"; then
        echo "archive member differs: $member" >&2
    fi
done
if ! diff <(ar tv "$first" 2>/dev/null) <(ar tv "$second" 2>/dev/null) >/dev/null; then
    echo "archive member headers (times, owners, modes) differ:" >&2
    diff <(ar tv "$first") <(ar tv "$second") >&2 || true
fi
# Entry metadata of both tarballs: names, modes, owners, sizes and times.
for kind in control fsys; do
    if ! diff <(dpkg-deb "--$kind-tarfile" "$first" | tar -tv --full-time) \
        <(dpkg-deb "--$kind-tarfile" "$second" | tar -tv --full-time) >"$work/$kind.diff"; then
        echo "$kind tarball entries differ (names, modes, owners, sizes or times):" >&2
        head -n 40 "$work/$kind.diff" >&2
    fi
done
dpkg-deb -e "$first" "$work/one/control"
dpkg-deb -e "$second" "$work/two/control"
dpkg-deb -x "$first" "$work/one/data"
dpkg-deb -x "$second" "$work/two/data"
for part in control data; do
    (cd "$work/one/$part" && find . -type f -o -type l; cd "$work/two/$part" && find . -type f -o -type l) |
        sort -u | while read -r file; do
        a=$work/one/$part/$file
        b=$work/two/$part/$file
        if [ ! -e "$a" ] && [ ! -L "$a" ] || [ ! -e "$b" ] && [ ! -L "$b" ]; then
            echo "$part file in one package only: ${file#./}" >&2
        elif [ -L "$a" ] || [ -L "$b" ]; then
            [ "$(readlink "$a")" = "$(readlink "$b")" ] || echo "$part link differs: ${file#./}" >&2
        elif ! cmp -s "$a" "$b"; then
            echo "$part file differs: ${file#./} ($(cmp "$a" "$b" | head -n 1 | sed 's/.*differ: //'), $(cmp -l "$a" "$b" 2>/dev/null | wc -l) bytes)" >&2
        fi
    done
done
exit 1
