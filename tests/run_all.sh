#!/usr/bin/env bash
# Builds quarn and runs every test: the unit tests, then the end-to-end suite against a copy
# installed with pip into a fresh virtual environment, as a user would install it.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${QUARN_BUILD_DIR:-build}
jobs=$(nproc)

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" --output-on-failure -j"$jobs"

rm -rf "$build/venv"
/usr/bin/python3 -m venv "$build/venv"
"$build/venv/bin/pip" install --quiet --no-build-isolation --no-index .
"$build/venv/bin/quarn" --version

QUARN_VENV="$PWD/$build/venv" QUARN_BUILD_DIR="$PWD/$build" /usr/bin/python3 -m pytest -q tests/e2e
