#!/usr/bin/env bash
# Starts and stops the demo vendor server on 127.0.0.1 and points a program folder at it.
#
#   scripts/demo-server.sh start PROGRAM_FOLDER [--outdated] [--bad-signature]
#   scripts/demo-server.sh stop PROGRAM_FOLDER
#
# start writes PROGRAM_FOLDER/NorvelSetup.ini (the program folder's own settings: DownloadBase and
# the demo's UpdatePublicKey) and the installed-copy marker nsetup.ins, so the window started from
# there fills its notice board from the demo server. stop ends the server and removes that settings
# file again. The user's own settings file is never read or written here; run the window with
# XDG_CONFIG_HOME pointing at an empty folder so that it cannot override the demo's values either.
# Needs a built tree (cmake --build --preset default --target norvel-demo-server).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${NORVEL_BUILD_DIR:-$root/build/default}"
server="$build/tools/norvel-demo-server"
files="$build/tools/demo"
state="$build/tools/demo-run"
marker="; written by scripts/demo-server.sh"

usage() {
    echo "usage: $0 start PROGRAM_FOLDER [--outdated] [--bad-signature] | stop PROGRAM_FOLDER" >&2
    exit 2
}

[ $# -ge 2 ] || usage
command="$1"
app="$2"
shift 2

stop_server() {
    if [ -f "$state/pid" ]; then
        pid="$(cat "$state/pid")"
        # Only the server this script started: its pid file and its program name must agree.
        if [ -n "$pid" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null || true)" = "norvel-demo-se" ]; then
            kill "$pid" 2>/dev/null || true
            for _ in $(seq 50); do
                kill -0 "$pid" 2>/dev/null || break
                sleep 0.1
            done
        fi
        rm -f "$state/pid"
    fi
}

case "$command" in
start)
    [ -x "$server" ] && [ -f "$files/demo.pub" ] || { echo "$0: build norvel-demo-server first" >&2; exit 1; }
    mkdir -p "$app" "$state"
    stop_server
    rm -f "$state/port"
    "$server" --files "$files" --port-file "$state/port" "$@" >"$state/log" 2>&1 &
    echo $! >"$state/pid"
    for _ in $(seq 100); do
        [ -s "$state/port" ] && break
        sleep 0.1
    done
    [ -s "$state/port" ] || { echo "$0: the demo server did not start; see $state/log" >&2; exit 1; }
    port="$(cat "$state/port")"
    key="$(sed -n 2p "$files/demo.pub")"
    if [ -f "$app/NorvelSetup.ini" ] && ! grep -qF "$marker" "$app/NorvelSetup.ini"; then
        echo "$0: $app/NorvelSetup.ini exists and is not the demo's; left as it is" >&2
    else
        printf '%s\n[Settings]\nDownloadBase=http://127.0.0.1:%s/publist/VOL1/pub/norvel/\nUpdatePublicKey=%s\n' \
            "$marker" "$port" "$key" >"$app/NorvelSetup.ini"
    fi
    touch "$app/nsetup.ins"
    echo "Demo vendor server on http://127.0.0.1:$port/ (log: $state/log)"
    ;;
stop)
    stop_server
    if [ -f "$app/NorvelSetup.ini" ] && grep -qF "$marker" "$app/NorvelSetup.ini"; then
        rm -f "$app/NorvelSetup.ini"
    fi
    ;;
*)
    usage
    ;;
esac
