#!/usr/bin/env bash
# Runs every test: installs what is missing, builds, runs the unit tests and the
# integration tests (each on its own private desktop session) in parallel, then
# the unit tests once more built with the address and undefined-behaviour
# sanitizers. Arguments go to both ctest runs (e.g. -L unit, -R capture).
set -euo pipefail
cd "$(dirname "$0")/.."

# Every integration file brings its own desktop, so tests run side by side.
# Real browsers and an office suite load every core while they start, and the
# tests time what the shell does: one test per two cores keeps the machine
# responsive enough that a bound measures the shell, not the machine.
jobs=$(( $(nproc) / 2 ))
[ "$jobs" -ge 2 ] || jobs=2
sanitizers="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
ninja -C build
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_C_FLAGS=$sanitizers" "-DCMAKE_CXX_FLAGS=$sanitizers" \
  "-DCMAKE_EXE_LINKER_FLAGS=$sanitizers" "-DCMAKE_SHARED_LINKER_FLAGS=$sanitizers" \
  "-DCMAKE_MODULE_LINKER_FLAGS=$sanitizers"
ninja -C build-sanitize unit_tests

/usr/bin/python3 scripts/check-includes.py

# Overall bound: a hung test is ended by ctest's own per-test timeout first.
status=0
ctest --test-dir build --output-on-failure --timeout 600 -j "$jobs" "$@" || status=$?
ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure --timeout 600 -j "$jobs" -L unit "$@" || status=$?
exit "$status"
