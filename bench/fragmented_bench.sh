#!/usr/bin/env bash
# Files in pieces on a nearly full camera card: how many come out exact, and
# what reading the file system's map costs the scan.
#
#   bench/fragmented_bench.sh [BUILD_DIR] [CARVE_WITHOUT_MAP] [CARD_MIB]
#
# The card: FAT32 by mkfs.vfat (4 KiB clusters), CARD_MIB MiB (default 384),
# filled to about 60% with 512 KiB fillers by mcopy, two of every three
# fillers deleted, then ImageMagick photos (0.5-2 MB) and ffmpeg videos
# (2-6 MB) written first-fit into the 1 MiB holes (the FSInfo next-free hint
# is set back to cluster 2 before each copy, as a camera allocates), and every
# other one of those deleted by mdel. Which files lie in pieces is read from
# their cluster chains (mshowfat) before any is deleted.
#
# For each program (BUILD_DIR/bin/revenna-carve, and CARVE_WITHOUT_MAP, a
# build that carves every file as one run, when given) it runs
#   revenna-carve -q -o DIR --report R CARD
# and prints, for allocated and for deleted files in pieces, how many came out
# byte for byte (any file of DIR with the original's SHA-256) over how many
# there are; then the time of a scan alone (--list -q, best of 3) of each.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build}"
without="${2:-}"
card_mib="${3:-384}"
carve="$build/bin/revenna-carve"
[ -x "$carve" ] || { echo "bench: $carve is missing; build it first" >&2; exit 1; }
for tool in convert ffmpeg mkfs.vfat mcopy mdel mshowfat sha256sum; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing" >&2; exit 1; }
done

work="$(mktemp -d /tmp/revenna-fragbench-XXXXXX)"
[ -n "${BENCH_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT   # BENCH_KEEP=1 keeps the card
img="$work/card.img"
echo "building a ${card_mib} MiB card in $work ..." >&2
mkfs.vfat -C -F 32 -s 8 -n FRAGBENCH "$img" $((card_mib * 1024)) >/dev/null
fsinfo=$(od -An -tu2 -j48 -N2 "$img" | tr -d ' ')
hint() { printf '\002\000\000\000' | dd of="$img" bs=1 seek=$((fsinfo * 512 + 492)) conv=notrunc status=none; }

fillers=$((card_mib * 6 / 10 * 2))   # 512 KiB each
head -c 524288 /dev/urandom >"$work/fill"
for i in $(seq 1 "$fillers"); do hint; mcopy -i "$img" "$work/fill" "::/FILL$i.BIN"; done
for i in $(seq 1 "$fillers"); do [ $((i % 3)) -eq 0 ] || mdel -i "$img" "::/FILL$i.BIN"; done

# The camera's files, in the order it wrote them.
mkdir -p "$work/src"
names=()
for i in $(seq 1 40); do
  if [ $((i % 7)) -eq 0 ]; then
    name="MVI_$((1000 + i)).MP4"
    ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=640x480:rate=25" -t $((4 + i % 5)) \
      -pix_fmt yuv420p -b:v 4M -y "$work/src/$name"
  else
    name="IMG_$((1000 + i)).JPG"
    side=$((1200 + (i % 4) * 400))
    convert -seed "$i" -size "${side}x$((side * 3 / 4))" plasma:fractal -quality 92 "$work/src/$name"
  fi
  hint
  mcopy -i "$img" "$work/src/$name" "::/$name"
  names+=("$name")
done
# Which lie in pieces: more than one <first-last> range in the chain.
declare -A pieces deleted
for name in "${names[@]}"; do
  pieces[$name]=$(mshowfat -i "$img" "::/$name" | grep -o '<[0-9-]*>' | wc -l)
done
n=0
for name in "${names[@]}"; do
  n=$((n + 1))
  if [ $((n % 2)) -eq 0 ]; then mdel -i "$img" "::/$name"; deleted[$name]=1; else deleted[$name]=0; fi
done

count() {  # count PROGRAM LABEL: found exact / total, allocated and deleted, in pieces
  local program="$1" label="$2" out="$work/out-$2"
  rm -rf "$out"
  "$program" -q -o "$out" "$img" >/dev/null 2>&1 || true
  local have
  have="$(find "$out" -type f -exec sha256sum {} + | cut -d' ' -f1 | sort -u)"
  local a_ok=0 a_all=0 d_ok=0 d_all=0
  for name in "${names[@]}"; do
    [ "${pieces[$name]}" -gt 1 ] || continue
    local sum exact=0
    sum="$(sha256sum "$work/src/$name" | cut -d' ' -f1)"
    grep -qx "$sum" <<<"$have" && exact=1
    if [ "${deleted[$name]}" = 1 ]; then d_all=$((d_all + 1)); d_ok=$((d_ok + exact))
    else a_all=$((a_all + 1)); a_ok=$((a_ok + exact)); fi
  done
  printf '%-12s allocated in pieces: %d/%d exact   deleted in pieces: %d/%d exact\n' \
    "$label" "$a_ok" "$a_all" "$d_ok" "$d_all"
}

scan_time() {  # scan_time PROGRAM LABEL: best of 3 scans alone
  local best=""
  cat "$img" >/dev/null
  for _ in 1 2 3; do
    local t0 t1 s
    t0=$(date +%s.%N)
    "$1" -q --list "$img" >/dev/null 2>&1 || true
    t1=$(date +%s.%N)
    s=$(echo "$t1 - $t0" | bc)
    if [ -z "$best" ] || [ "$(echo "$s < $best" | bc)" = 1 ]; then best=$s; fi
  done
  printf '%-12s scan (--list -q): %.2f s\n' "$2" "$best"
}

total=0
for name in "${names[@]}"; do [ "${pieces[$name]}" -gt 1 ] && total=$((total + 1)); done
echo "card: ${card_mib} MiB, ${#names[@]} camera files, $total of them in pieces"
count "$carve" "with map"
[ -n "$without" ] && count "$without" "without map"
scan_time "$carve" "with map"
[ -n "$without" ] && scan_time "$without" "without map"
[ -z "${BENCH_KEEP:-}" ] || echo "card kept in $work" >&2
