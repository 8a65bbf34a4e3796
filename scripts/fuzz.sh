#!/usr/bin/env bash
# Builds the engine's libFuzzer targets into build-fuzz/ and runs them.
#
#   scripts/fuzz.sh smoke [TARGET...]   a few seconds per target (make test)
#   scripts/fuzz.sh long  [TARGET...]   FUZZ_SECONDS per target, default 600 (make fuzz)
#
# TARGET is image, media, document, archive, isobmff, matroska, audio, tiff,
# jpeg_xl,
# packed, every or open (default: all twelve); open runs the source opener over
# small damaged containers (its inputs may be up to 64 KiB, FUZZ_OPEN_MAX_LEN).
# FUZZ_RUNS=N stops each target after N executions instead of after a time;
# FUZZ_MAX_LEN sets the largest input (default 8192); FUZZ_TIMEOUT the seconds
# one input may take before it counts as a hang (default 10). The engine's own
# diagnostics on standard output are dropped (-close_fd_mask=1). FUZZ_OUT names
# the build folder (default build-fuzz), so that two runs can go side by side.
# Every run has a per-input timeout, so a hang is a finding like a crash; the
# script exits non-zero when any target reports one. Crashing inputs land in
# build-fuzz/findings/<target>/.
set -uo pipefail
cd "$(dirname "$0")/.."

mode="${1:-smoke}"
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(image media document archive isobmff matroska audio tiff jpeg_xl packed every open)

out="${FUZZ_OUT:-build-fuzz}"
case "$mode" in
  smoke) seconds="${FUZZ_SECONDS:-6}" ;;
  long) seconds="${FUZZ_SECONDS:-600}" ;;
  *) echo "usage: $0 smoke|long [TARGET...]" >&2; exit 2 ;;
esac

cxx="$(command -v clang++ || command -v clang++-14 || true)"
if [ -z "$cxx" ]; then
  echo "fuzz: clang++ is missing (scripts/setup.sh installs it)" >&2
  exit 1
fi
cmake -S tests/fuzz -B "$out" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
  cmake --build "$out" -j "${FUZZ_JOBS:-2}" >/dev/null || { echo "fuzz: build failed" >&2; exit 1; }

# Seeds: small photos made here, and the committed fixtures of each family;
# one folder per run, so that runs started side by side do not clash.
seeds="$out/seeds.$$"
trap 'rm -rf "$seeds"' EXIT
make_photo_seeds() {
  local dir="$seeds/image"
  mkdir -p "$dir"
  [ -n "$(ls -A "$dir" 2>/dev/null)" ] && return
  command -v convert >/dev/null || return
  convert -size 32x24 gradient:red-blue -quality 75 "$dir/grad.jpg"
  convert -size 24x24 plasma:fractal -quality 95 -interlace Plane "$dir/progressive.jpg"
  convert -size 20x16 gradient:white-black -type Grayscale "$dir/gray.png"
  convert -size 16x16 xc:orange -fill blue -draw 'circle 8,8 4,4' "$dir/circle.gif"
  convert -size 12x10 gradient:green-yellow BMP3:"$dir/small.bmp"
}
copy_fixtures() {  # family, fixture folders...
  local family="$1"
  shift
  mkdir -p "$seeds/$family"
  local d
  for d in "$@"; do
    [ -d "tests/fixtures/$d" ] || continue
    find "tests/fixtures/$d" -type f -size -64k ! -name '*.sh' ! -name '*.py' ! -name '*.md' \
      ! -name '*.txt' ! -name '*.gz' -exec cp -t "$seeds/$family" {} + 2>/dev/null
    local gz
    for gz in "tests/fixtures/$d"/*.gz; do
      [ -f "$gz" ] && gzip -dc "$gz" >"$seeds/$family/$(basename "${gz%.gz}")"
    done
  done
}
# The opener's seeds: a small card with a partition table, kept in each
# container format by the real tools, cut to their first 64 KiB where they
# are larger (the headers and tables the opener reads sit there).
make_container_seeds() {
  local dir="$seeds/open" raw="$seeds/open-card.img"
  mkdir -p "$dir"
  command -v qemu-img >/dev/null && command -v ewfacquirestream >/dev/null || return
  head -c 65536 /dev/zero >"$raw"
  printf 'label: dos\nstart=64, type=e\n' | sfdisk -q "$raw" 2>/dev/null || true
  convert -size 16x16 xc:orange -quality 80 jpg:- 2>/dev/null |
    dd of="$raw" bs=512 seek=80 conv=notrunc status=none
  cp "$raw" "$dir/raw.img"
  qemu-img convert -O vpc "$raw" "$dir/dynamic.vhd"
  qemu-img convert -O vpc -o subformat=fixed "$raw" "$dir/fixed.vhd"
  qemu-img convert -O vhdx "$raw" "$dir/card.vhdx"
  qemu-img convert -O vmdk "$raw" "$dir/sparse.vmdk"
  qemu-img convert -O vmdk -o subformat=monolithicFlat "$raw" "$dir/flat.vmdk"
  rm -f "$dir/flat-flat.vmdk"
  qemu-img convert -O qcow2 "$raw" "$dir/card.qcow2"
  qemu-img convert -c -O qcow2 "$raw" "$dir/packed.qcow2"
  ewfacquirestream -q -c deflate:fast -d sha1 -t "$dir/card" <"$raw" >/dev/null 2>&1
  local f
  for f in "$dir"/*; do
    [ "$(stat -c %s "$f")" -gt 65536 ] && truncate -s 65536 "$f"
  done
  rm -f "$raw"
}
copy_modern() {  # family, file name patterns of tests/fixtures/modern
  local family="$1"
  shift
  mkdir -p "$seeds/$family"
  local pattern
  for pattern in "$@"; do
    find tests/fixtures/modern -type f -name "$pattern" -size -64k -exec cp -t "$seeds/$family" {} + 2>/dev/null
  done
}
make_photo_seeds
make_container_seeds
copy_modern image '*.jpg' '*.gif' '*.png' '*.webp'
copy_modern isobmff '*.mp4' '*.m4v' '*.m4a' '*.mov' '*.3gp' '*.3g2' '*.heic' '*.avif' '*.cr3'
copy_modern matroska '*.mkv' '*.webm'
copy_modern audio '*.mp3' '*.flac' '*.ogg' '*.opus'
copy_modern jpeg_xl '*.jxl'
copy_fixtures media media
copy_fixtures document documents
copy_fixtures archive archive office
copy_fixtures tiff tiff
copy_fixtures packed packed
mkdir -p "$seeds/every"
cp -t "$seeds/every" "$seeds"/image/* "$seeds"/media/* "$seeds"/document/* "$seeds"/archive/* \
  "$seeds"/isobmff/* "$seeds"/matroska/* "$seeds"/audio/* "$seeds"/tiff/* "$seeds"/jpeg_xl/* \
  "$seeds"/packed/* 2>/dev/null

status=0
for t in "${targets[@]}"; do
  bin="$out/fuzz_$t"
  if [ ! -x "$bin" ]; then
    echo "fuzz: no target $t" >&2
    status=1
    continue
  fi
  # A smoke run starts from the seeds alone and leaves the long runs' corpus
  # (which a long run may be writing into at the same time) alone.
  corpus="$out/corpus/$t"
  [ "$mode" = smoke ] && corpus="$out/smoke-corpus/$t" && rm -rf "$corpus"
  findings="$out/findings/$t"
  mkdir -p "$corpus" "$findings"
  limit=(-max_total_time="$seconds")
  [ -n "${FUZZ_RUNS:-}" ] && limit=(-runs="$FUZZ_RUNS")
  inputs=("$corpus" "$seeds/$t")
  [ -d "tests/fuzz/regressions/$t" ] && inputs+=("tests/fuzz/regressions/$t")
  log="$out/fuzz_$t.$mode.log"
  max_len="${FUZZ_MAX_LEN:-8192}"
  [ "$t" = open ] && max_len="${FUZZ_OPEN_MAX_LEN:-65536}"
  echo "== fuzz $t ($mode)"
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$bin" "${limit[@]}" -timeout="${FUZZ_TIMEOUT:-10}" -rss_limit_mb=2048 -max_len="$max_len" \
      -close_fd_mask=1 \
      -dict="tests/fuzz/$t.dict" -artifact_prefix="$findings/" -print_final_stats=1 \
      "${inputs[@]}" >"$log" 2>&1
  rc=$?
  grep -E '^stat::number_of_executed_units|^Done ' "$log" | sed 's/^/   /'
  if [ $rc -ne 0 ]; then
    echo "fuzz: $t found a problem (exit $rc), see $log and $findings/" >&2
    grep -E 'ERROR|SUMMARY|runtime error|fuzz harness|Test unit written' "$log" | head -20 >&2
    status=1
  fi
done
exit $status
