#!/usr/bin/env bash
# Builds the shell and runs it. With no arguments: app mode with the sample
# backend; pass --helper-only for the capture helper alone. Without a display
# the shell runs on a private virtual desktop.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build
exe="$PWD/build/bundle/TockwiseCapture.app/Contents/MacOS/tockwise-capture"
state="${XDG_DATA_HOME:-$HOME/.local/share}/TockWise/HelperState"
echo "Snapshots go to $state/frontmost.json" >&2
if [ -n "${DISPLAY:-}" ]; then
  exec "$exe" "$@"
fi
echo "No display: starting a private virtual desktop" >&2
exec /usr/bin/python3 tests/support/desktop_session.py "$exe" "$@"
