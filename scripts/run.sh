#!/usr/bin/env bash
# Builds NorvelSetup and runs its main job: the window norvel-setup, with the sample program folder
# as its program folder and a demo memory-card folder (demo/card) in its drive list. On a machine
# without a display it says so and runs the headless demo instead: an installation of a sample
# selection onto the demo card through norvel-cli, then what landed on the card, and the notice
# board norvel-cli reads from the demo vendor server.
#
# The demo vendor server (tools/, on 127.0.0.1) runs for as long as this script does; it points the
# sample program folder at itself. The window and norvel-cli run with an empty private
# XDG_CONFIG_HOME, so the user's own settings file neither applies nor changes.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"

cli=build/default/cli/norvel-cli
setup=build/default/cli/norvel-setup
app=build/sample-app
# The vendor's program folder is stood in for by generated placeholder files, written once.
if [ ! -f "$app/.complete" ]; then
    rm -rf "$app"
    build/default/tools/norvel-sample-data "$app"
    touch "$app/.complete"
fi

card=demo/card
rm -rf "$card"
mkdir -p "$card"

# The update check compares the program folder's norvel-setup with the server's list: the sample
# program folder gets the built one, as an installed copy has it beside its Data folder.
ln -sfn "$PWD/$setup" "$app/norvel-setup"

config=build/demo-config
rm -rf "$config"
mkdir -p "$config"
export XDG_CONFIG_HOME="$PWD/$config"
bash scripts/demo-server.sh start "$app"
trap 'bash scripts/demo-server.sh stop "$app"' EXIT

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    echo "Opening norvel-setup: pick \"($(cd "$card" && pwd)) ...\" in the drive list for the demo card."
    status=0
    "$setup" --card "$card" --app-folder "$app" || status=$?
    exit "$status"
fi

echo "No display (\$DISPLAY and \$WAYLAND_DISPLAY are unset), so the window cannot open."
echo "Running the headless demo instead."
echo
echo "Installing Norvel 1.0 (trip type 1) for 현대 i40 (1CD) (vehicle 2) with 아이나비 R1 (USB)"
echo "(navigation 0) onto $card:"
echo
status=0
"$cli" install --card "$card" --trip 1 --vehicle 2 --navigation 0 --app-folder "$app" || status=$?
echo
echo "The card now holds:"
(cd "$card" && find . -type f -printf '%10s  %P\n' | sort -k2)
echo
echo "Trip.ini on the card (code page 949, shown as UTF-8):"
iconv -f CP949 -t UTF-8 "$card/IBox/TRIP/Trip.ini" 2>/dev/null || cat "$card/IBox/TRIP/Trip.ini"
echo
echo "The installation manual for this selection (the window opens it after a successful install):"
"$cli" manual --trip 1 --vehicle 2 --navigation 0 --app-folder "$app"
echo
echo "The notice board of the demo vendor server, as the window shows it:"
"$cli" notice --app-folder "$app" || true
exit "$status"
