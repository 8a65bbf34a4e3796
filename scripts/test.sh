#!/usr/bin/env bash
# Every test: the normal build, then the engine, service and command-line
# tests again under AddressSanitizer and UBSan, then a short fuzz smoke.
set -uo pipefail
build="${1:-build}"
asan="${2:-build-asan}"
jobs="${3:-2}"
status=0

echo "== tests"
ctest --test-dir "$build" --output-on-failure -j "$jobs" || status=1

echo "== sanitizer build"
cmake -S . -B "$asan" -DCMAKE_BUILD_TYPE=Debug -DREVENNA_CORE_ONLY=ON -DREVENNA_SANITIZE=ON >/dev/null &&
  cmake --build "$asan" -j "$jobs" || exit 1
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$asan" --output-on-failure -j "$jobs" -L 'engine|rvn|cli' || status=1

if [ -x scripts/fuzz.sh ]; then
  echo "== fuzz smoke"
  bash scripts/fuzz.sh smoke || status=1
fi

if [ $status -ne 0 ]; then
  echo "TESTS FAILED"
fi
exit $status
