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

# The unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer, in a build of their
# own made with clang, which also builds the fuzz targets: ctest replays each one's committed
# corpus once (no fuzzing; see README, Testing).
hardened="$build-sanitize"
CC=clang CXX=clang++ cmake -S . -B "$hardened" -DCMAKE_BUILD_TYPE=Debug -DQUARN_SANITIZE=ON -DQUARN_BUILD_FUZZERS=ON
cmake --build "$hardened" -j"$jobs" --target quarn_unit_tests quarn_module fuzz_command_line fuzz_config_text \
  fuzz_expand_home fuzz_profile fuzz_profile_reader
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir "$hardened" --output-on-failure -j"$jobs"

rm -rf "$build/venv"
/usr/bin/python3 -m venv "$build/venv"
"$build/venv/bin/pip" install --quiet --no-build-isolation --no-index .
"$build/venv/bin/quarn" --version

QUARN_VENV="$PWD/$build/venv" QUARN_BUILD_DIR="$PWD/$build" /usr/bin/python3 -m pytest -q tests/e2e

# The module's own end-to-end tests against the sanitized module. Python itself is not built with
# ASan, so the runtime is preloaded (leak checks off: the interpreter keeps memory until exit).
mkdir -p "$hardened/asan-python/bin"
cat > "$hardened/asan-python/bin/python3" <<EOF
#!/bin/sh
LD_PRELOAD=$(clang -print-file-name=libclang_rt.asan-x86_64.so) ASAN_OPTIONS=detect_leaks=0 \\
  PYTHONPATH="$PWD/$hardened" exec /usr/bin/python3 "\$@"
EOF
chmod +x "$hardened/asan-python/bin/python3"
QUARN_VENV="$PWD/$hardened/asan-python" QUARN_BUILD_DIR="$PWD/$build" /usr/bin/python3 -m pytest -q tests/e2e/test_module.py
