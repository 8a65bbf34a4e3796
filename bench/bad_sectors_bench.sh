#!/usr/bin/env bash
# Reading a failing card: how exactly revenna-carve bounds what it cannot
# read, and whether any file lying on readable sectors is lost.
#
#   bench/bad_sectors_bench.sh [BUILD_DIR] [SEED] [STRETCHES]
#
# A 64 MiB card of photos made by ImageMagick, laid on sector boundaries with
# gaps of 0-64 KiB over 7-bit noise (which holds no photo signature), read
# through the read shim of the tests (tests/cli/read_shim.c, built with the
# tests), which fails every read touching one of STRETCHES (default 1000)
# bad stretches of 0.5-31.5 KiB at random places (SEED, default 7, picks
# them and the photos' order). Prints:
#   truly bad bytes (the stretches merged) and the unreadable bytes reported
#   photos lying wholly on readable sectors, and how many of them did not
#   come back byte for byte (lost)
#   the read calls the run made on the card, and how many failed
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build}"
seed="${2:-7}"
count="${3:-1000}"
carve="$build/bin/revenna-carve"
# BENCH_SHIM names another build of the shim (to run an older revenna-carve).
shim="${BENCH_SHIM:-$(find "$build" -maxdepth 2 -name 'librevenna_read_shim.so' | head -n 1)}"
if [ ! -x "$carve" ] || [ -z "$shim" ]; then
  echo "bench: $carve or the read shim is missing; build revenna-carve and test_cli first" >&2
  exit 1
fi
command -v convert >/dev/null || { echo "bench: ImageMagick's convert is missing" >&2; exit 1; }

work="$(mktemp -d /tmp/revenna-bad-sectors-XXXXXX)"
[ -n "${BENCH_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
card="$work/card.img"
RANDOM="$seed"

# --- the photos ------------------------------------------------------------
sizes=(160x120 320x240 400x300 640x480 800x600 1024x768)
photos=()
for i in $(seq 0 17); do
  p="$work/p$i.jpg"
  convert -seed "$((seed * 100 + i))" -size "${sizes[$((i % 6))]}" plasma:fractal \
    -quality "$((60 + i * 2))" "$p"
  photos+=("$p")
done

# --- the card --------------------------------------------------------------
card_bytes=$((64 * 1048576))
head -c "$card_bytes" /dev/urandom | tr '\200-\377' '\000-\177' >"$card"
: >"$work/placed"
pos=1048576
while :; do
  p="${photos[$((RANDOM % ${#photos[@]}))]}"
  size=$(stat -c %s "$p")
  [ $((pos + size)) -lt $((card_bytes - 1048576)) ] || break
  dd if="$p" of="$card" bs=512 seek=$((pos / 512)) conv=notrunc status=none
  echo "$pos $size $p" >>"$work/placed"
  pos=$(((pos + size + 511) / 512 * 512 + 512 * (RANDOM % 129)))
done

# --- the bad stretches, merged where they touch -----------------------------
# (drawn in this shell: a subshell would draw other numbers)
: >"$work/drawn"
for _ in $(seq 1 "$count"); do
  start=$((((RANDOM << 15 | RANDOM) % (card_bytes / 512)) * 512))
  echo "$start $((start + 512 * (1 + RANDOM % 63)))" >>"$work/drawn"
done
sort -n "$work/drawn" | awk '
  NR == 1 { s = $1; e = $2; next }
  $1 <= e { if ($2 > e) e = $2; next }
  { print s, e; s = $1; e = $2 }
  END { print s, e }' >"$work/bad"
bad_list=$(awk '{ printf "%s%s-%s", (NR > 1 ? "," : ""), $1, $2 }' "$work/bad")
truly_bad=$(awk '{ t += $2 - $1 } END { print t }' "$work/bad")

# --- the run ---------------------------------------------------------------
status=0
LD_PRELOAD="$shim" REVENNA_SHIM_FILE="$card" REVENNA_SHIM_BAD="$bad_list" \
  REVENNA_SHIM_COUNT="$work/reads" "$carve" -q -o "$work/out" "$card" \
  >"$work/stdout" 2>"$work/stderr" || status=$?
reported=$(sed -n 's/.*Unreadable: .* (\([0-9]*\) bytes in .*/\1/p' "$work/stderr")

# Photos wholly on readable sectors, and those of them not written byte for byte.
readable=0
lost=0
while read -r at size p; do
  if awk -v a="$at" -v b="$((at + size))" '$1 < b && a < $2 { hit = 1 } END { exit !hit }' \
    "$work/bad"; then
    continue
  fi
  readable=$((readable + 1))
  if ! cmp -s "$p" "$work/out/jpg/$((at / 512)).jpg"; then
    lost=$((lost + 1))
  fi
done <"$work/placed"

read -r reads failed <"$work/reads"
echo "card: 64 MiB, $(wc -l <"$work/placed") photos, $count bad stretches (seed $seed); exit status $status"
echo "unreadable bytes: truly bad $truly_bad, reported ${reported:-0}"
echo "photos on readable sectors: $readable, lost: $lost"
echo "read calls on the card: $reads ($failed failed)"
