#!/usr/bin/env bash
# Builds the Debian package from the default build (which must be built already) and checks it:
# lintian without errors, the desktop entry and the metainfo valid, and the package unpacked into an
# empty folder runs norvel-cli and starts norvel-setup offscreen without a missing library.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
rm -rf build/default/package
cpack --preset default >/dev/null
version=$(sed -n 's/^project(NorvelSetup VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb=build/default/package/norvel-setup_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { echo "no package $deb" >&2; exit 1; }
echo "package: $deb"

echo "== lintian"
status=0
lintian --fail-on error --tag-display-limit 0 "$deb" || status=$?
[ "$status" -eq 0 ] || { echo "lintian reports errors" >&2; exit 1; }

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
lib=$root/usr/lib/norvel-setup

echo "== desktop entry and metainfo"
for f in "$root"/usr/share/applications/*.desktop; do desktop-file-validate "$f"; done
for f in "$root"/usr/share/metainfo/*.metainfo.xml; do appstreamcli validate --no-net "$f"; done

echo "== contents"
for f in usr/bin/norvel-cli usr/share/man/man1/norvel-cli.1.gz usr/share/bash-completion/completions/norvel-cli \
         usr/share/icons/hicolor/scalable/apps/norvel-setup.svg usr/share/icons/hicolor/48x48/apps/norvel-setup.png \
         usr/lib/norvel-setup/nsetup.ins; do
    [ -e "$root/$f" ] || { echo "missing $f" >&2; exit 1; }
done
if [ -e "$lib/Data" ]; then echo "the package must not hold the vendor's Data folder" >&2; exit 1; fi

echo "== libraries"
for exe in "$lib"/*; do
    [ -x "$exe" ] && [ -f "$exe" ] || continue
    if ldd "$exe" | grep 'not found'; then echo "$exe: missing libraries" >&2; exit 1; fi
done

echo "== norvel-cli from the unpacked package"
"$root/usr/bin/norvel-cli" --version
"$root/usr/bin/norvel-cli" catalogue | python3 -c 'import json, sys; d = json.load(sys.stdin); assert len(d["vehicles"]) > 0'
if command -v man >/dev/null; then
    warnings=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/norvel-cli.1.gz" 2>&1 >/dev/null || true)
    [ -z "$warnings" ] || { echo "manual page: $warnings" >&2; exit 1; }
fi

# A user who is not root installs a card from the installed programs: the program folder is then the
# user's own, where the Data folder was put, and nothing is written into the package's folder.
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
    echo "== an installation by a user who is not root"
    chmod 755 "$root"
    home=$root/home-nobody
    mkdir -p "$home/.local/share/norvel-setup" "$root/card"
    build/default/tools/norvel-sample-data "$home/.local/share/norvel-setup" --small >/dev/null
    chown -R 65534:65534 "$home" "$root/card"
    before=$(find "$lib" | sort)
    setpriv --reuid=65534 --regid=65534 --clear-groups env -i HOME="$home" PATH=/usr/bin:/bin \
        "$root/usr/bin/norvel-cli" install --card "$root/card" --trip 1 --vehicle 2 --navigation 0
    [ -f "$root/card/IBox/TRIP/Trip.ini" ] || { echo "no Trip.ini on the card" >&2; exit 1; }
    [ -e "$home/.local/share/norvel-setup/nsetup.ins" ] || { echo "the user's folder has no marker" >&2; exit 1; }
    [ "$before" = "$(find "$lib" | sort)" ] || { echo "the package's folder was written" >&2; exit 1; }
fi

if [ -x "$lib/norvel-setup" ]; then
    echo "== norvel-setup offscreen from the unpacked package"
    # The window quits by itself once it has been shown (NORVEL_QUIT_AFTER_SHOW); a window that is
    # still up after the time-out has started too, so that counts as a start.
    log=$root/norvel-setup.log
    status=0
    HOME=$root/home QT_QPA_PLATFORM=offscreen NORVEL_QUIT_AFTER_SHOW=1 \
        timeout 30 "$root/usr/bin/norvel-setup" >"$log" 2>&1 || status=$?
    cat "$log"
    if [ "$status" -ne 0 ] && [ "$status" -ne 124 ]; then
        echo "norvel-setup ended with status $status" >&2
        exit 1
    fi
    if grep -Ei 'cannot load|could not (load|find)|failed to load|no such file' "$log"; then
        echo "norvel-setup misses a library or a resource" >&2
        exit 1
    fi
else
    echo "== the package holds no norvel-setup; its start is not checked"
fi
echo "package checks passed"
