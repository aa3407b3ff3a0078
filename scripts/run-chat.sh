#!/usr/bin/env bash
# Runs a real chat: builds what is missing, starts the local chat server as a demo
# technician on 127.0.0.1 (a free port) and the chat client against it.
#
#   scripts/run-chat.sh            the demo chat
#   scripts/run-chat.sh <args...>  the chat client with these arguments instead (e.g. -app-version)
#
# With $DISPLAY set, the window opens on your desktop: chat with the technician; close the
# window and answer "End Session" to stop. Without a display it runs under a private Xvfb
# with a system tray, sends one message, waits for the answer and writes a screenshot whose
# path it prints.
#
# The client runs in a private mount namespace with an empty tmpfs over /opt/TesmoraAgent
# (tests/harness/run-test.sh --agent-sandbox), so the log files and the session lock it
# writes there never reach this machine's /opt.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}
harness=$root/tests/harness
client=$build/chat/pravello-chat
title="  Pravello Chat"

# Inside the private display: one scripted exchange, then the screenshot.
if [ "${1:-}" = "--photograph" ]; then
    url=$2 shot=$3
    "$client" "$url" &
    chat=$!
    "$harness/x-window.py" wait "$title" mapped 20
    # The window manager a desktop has gives the new window the keyboard: the answer goes
    # into the input without a click.
    "$harness/x-window.py" focus "$title"
    xdotool type --delay 20 "Hi Alex, I restarted it but it is still offline."
    xdotool key Return
    sleep 3  # the technician types, then answers
    "$harness/x-window.py" shot "$title" "$shot"
    "$harness/x-window.py" close "$title"
    "$harness/x-window.py" wait "Pravello Chat" mapped 10
    "$harness/x-window.py" click-colour "Pravello Chat" C6313A
    wait "$chat"
    exit
fi

# Runs a build step silently, showing its output only when it fails (ninja reports errors
# on standard output).
quietly() {
    local output
    output=$("$@" 2>&1) || { printf '%s\n' "$output" >&2; exit 1; }
}

"$root/scripts/install-deps.sh"
[ -f "$build/build.ninja" ] || quietly cmake -S "$root" -B "$build" -G Ninja
quietly cmake --build "$build" --target pravello-chat pravello-chat-server

if [ $# -gt 0 ]; then
    if [ -n "${DISPLAY:-}" ]; then
        exec "$harness/run-test.sh" --agent-sandbox -- "$client" "$@"
    fi
    exec "$harness/run-test.sh" --display --agent-sandbox -- "$client" "$@"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/pravello-run.XXXXXX")
server_pid=
cleanup() {
    [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

"$build/tools/chat-server/pravello-chat-server" --port 0 --demo >"$work/server.out" 2>&1 </dev/null &
server_pid=$!
for _ in $(seq 1 100); do
    grep -q '^listening ' "$work/server.out" 2>/dev/null && break
    sleep 0.05
done
port=$(sed -n 's/^listening 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/server.out" | head -1)
[ -n "$port" ] || { echo "run-chat.sh: the chat server did not start" >&2; cat "$work/server.out" >&2; exit 1; }
url="ws://127.0.0.1:$port/chat/demo"
echo "Chat server (demo technician): $url"

if [ -n "${DISPLAY:-}" ]; then
    echo "Close the window and answer \"End Session\" to stop."
    "$harness/run-test.sh" --agent-sandbox -- "$client" "$url"
    exit
fi

mkdir -p "$build/run-chat"
shot=$build/run-chat/chat-window.png
rm -f "$shot"
echo "No display: running under Xvfb."
"$harness/run-test.sh" --display --agent-sandbox -- "$0" --photograph "$url" "$shot" >"$work/chat.out" 2>&1 || {
    cat "$work/chat.out" >&2
    exit 1
}
echo "Screenshot: $shot"
