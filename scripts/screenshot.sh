#!/usr/bin/env bash
# Takes the README's screenshots: norvel-setup on a virtual X screen under a window manager that draws
# the title bar with the program's icon, first offline (docs/screenshot-offline.png: the program's own
# panel where the notice pictures go), then with its notice board filled by the demo vendor server
# (docs/screenshot.png). Needs Xvfb, openbox and ImageMagick; not part of the tests.
#   bash scripts/screenshot.sh [NORVEL_SETUP]
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/default/cli/norvel-setup}
[ -x "$program" ] || { echo "no $program; build the default preset first" >&2; exit 1; }
for tool in Xvfb openbox import convert; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d)
display=:$((90 + RANDOM % 100))
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    bash scripts/demo-server.sh stop "$work/app" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
sleep 1
DISPLAY=$display openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1
mkdir -p "$work/card" "$work/home" "$work/app"
# A program folder of its own, beside the window as an installed copy has it, with the sample Data.
ln -s "$PWD/$program" "$work/app/norvel-setup"
build/default/tools/norvel-sample-data "$work/app" --small >/dev/null

# Shoots the window as it starts with the program folder as it is now, into the file given.
shoot() {
    rm -rf "$work/home"
    mkdir -p "$work/home"
    DISPLAY=$display HOME=$work/home XDG_CONFIG_HOME=$work/home/.config "$program" --card "$work/card" \
        --app-folder "$work/app" >"$work/log" 2>&1 &
    local pid=$!
    sleep 5
    DISPLAY=$display import -window root "$work/screen.png"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    # The desktop around the window is plain black: trim it away.
    convert "$work/screen.png" -trim +repage "$1"
    echo "wrote $1"
}

# Offline: an installed copy (marker present) without server or pictures; the program's own panel
# fills the top part.
touch "$work/app/nsetup.ins"
shoot docs/screenshot-offline.png
# Online: pointed at the demo vendor server, with its notice board.
bash scripts/demo-server.sh start "$work/app" >/dev/null
shoot docs/screenshot.png
