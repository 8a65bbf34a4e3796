#!/usr/bin/env bash
# Every test: the normal build, then the engine, service and command-line
# tests again under AddressSanitizer and UBSan, the engine, service,
# command-line and domain tests under ThreadSanitizer, then a short fuzz
# smoke.
set -uo pipefail
build="${1:-build}"
asan="${2:-build-asan}"
jobs="${3:-2}"
tsan="${4:-build-tsan}"
status=0

# The card of today's kinds needs some fifty media files over 4 MiB, which
# take minutes to encode: make them once for both test passes.
big_media="$build/big-media"
if [ ! -f "$big_media/.complete" ]; then
  rm -rf "$big_media"
  if bash tests/fixtures/make_big_media.sh "$big_media" >"$build/big-media.log" 2>&1; then
    touch "$big_media/.complete"
  else
    echo "making the big media files failed:" && tail -20 "$build/big-media.log"
    status=1
  fi
fi
[ -f "$big_media/.complete" ] && export REVENNA_BIG_MEDIA="$(cd "$big_media" && pwd)"

echo "== house style"
bash scripts/format.sh --check || status=1

echo "== tests"
ctest --test-dir "$build" --output-on-failure -j "$jobs" || status=1

echo "== sanitizer build"
# At -O1 the sanitized code runs about three times as fast as at -O0, with
# the same checks; assertions stay on (Debug keeps NDEBUG off). The tests' own
# sources are built at -Og: they compile in about 60% of the time, and the
# tests spend most of their time in the code they test (at -O0 they would
# run two to three times as long).
cmake -S . -B "$asan" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
  -DCMAKE_C_FLAGS_DEBUG="-g -O1" -DREVENNA_CORE_ONLY=ON -DREVENNA_SANITIZE=ON \
  -DREVENNA_TEST_COMPILE_OPTIONS=-Og >/dev/null &&
  cmake --build "$asan" -j "$jobs" || exit 1
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$asan" --output-on-failure -j "$jobs" -L 'engine|rvn|cli' || status=1

echo "== thread sanitizer build"
# The domain tests link the toolkit (they run without a display), so this
# build is not core-only; only the test binaries of those layers are built,
# and not the rules' tests (test_formats): they start no thread.
cmake -S . -B "$tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DREVENNA_TSAN=ON \
  -DREVENNA_TEST_COMPILE_OPTIONS=-Og >/dev/null &&
  cmake --build "$tsan" -j "$jobs" --target test_engine test_rvn test_cli test_domain || exit 1
# The two cards of large media files add data, not threads: the same scan,
# worker, name walk and copies run in every other command-line test, and the
# cards take about two thirds of that test's time under the race detector.
# So do the engine's long single-threaded walks (a file grown past the
# window, 8 MiB of random bytes tried as codestreams): a minute of the pass.
# GLib's futex locks are invisible to the detector: tests/tsan.supp. The
# disk-service tests fork a child that drops to a test user and opens disks
# there with threads of its own (GDBus, the domain's opener), while the test
# binary already runs threads of earlier tests: the detector would end such a
# child at its first thread.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 die_after_fork=0 suppressions=$PWD/tests/tsan.supp" \
  GTEST_FILTER='-ModernCard.*:DocumentsCard.*:*DocumentsCardCarve.*:LongFiles.*:LongVideo.*:JxlCodestream.RandomBytes*' \
  ctest --test-dir "$tsan" --output-on-failure -j "$jobs" -L 'engine|rvn|cli|domain' -E '^test_formats$' || status=1

if [ -x scripts/fuzz.sh ]; then
  echo "== fuzz smoke"
  bash scripts/fuzz.sh smoke || status=1
fi

if [ $status -ne 0 ]; then
  echo "TESTS FAILED"
fi
exit $status
