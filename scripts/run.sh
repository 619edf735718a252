#!/usr/bin/env bash
# Builds NorvelSetup and runs its main job: an installation of a sample selection onto a demo
# memory card folder (demo/card), then shows what landed on the card.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"

cli=build/default/cli/norvel-cli
echo "Trip player for Norvel 1.0 (trip type 1), 현대 i40 (vehicle 2), 아이나비 R1 (navigation 0):"
"$cli" player --trip 1 --vehicle 2 --navigation 0
