#!/usr/bin/env bash
# Builds the chat client if needed and runs it.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target pravello-chat

if [ -n "${DISPLAY:-}" ]; then
    exec "$build/chat/pravello-chat" "$@"
fi
exec "$root/tests/harness/run-test.sh" --display -- "$build/chat/pravello-chat" "$@"
