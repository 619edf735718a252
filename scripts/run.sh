#!/usr/bin/env bash
# Builds NorvelSetup and runs its main job: an installation of a sample selection onto a demo
# memory-card folder (demo/card), then shows what landed on the card.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"

cli=build/default/cli/norvel-cli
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
