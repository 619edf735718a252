#!/usr/bin/env bash
# Builds NorvelSetup and runs its main job: the window norvel-setup, with the sample program folder
# as its program folder and a demo memory-card folder (demo/card) in its drive list. On a machine
# without a display it says so and runs the headless demo instead: an installation of a sample
# selection onto the demo card through norvel-cli, then what landed on the card.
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

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    echo "Opening norvel-setup: pick \"($(cd "$card" && pwd)) ...\" in the drive list for the demo card."
    exec "$setup" --card "$card" --app-folder "$app"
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
exit "$status"
