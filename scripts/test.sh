#!/usr/bin/env bash
# Runs every test: installs what is missing, builds, runs the unit tests and the
# integration tests (each on its own private desktop session).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
ninja -C build
/usr/bin/python3 scripts/check-includes.py
# Overall bound: a hung test is ended by ctest's own per-test timeout first.
ctest --test-dir build --output-on-failure --timeout 600 "$@"
