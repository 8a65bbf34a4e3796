#!/usr/bin/env bash
# Scan time and bytes read per container format, against the raw card.
#
#   bench/image_bench.sh [BUILD_DIR] [IMAGE_MIB]
#
# Builds a card image of IMAGE_MIB MiB (default 512): noise with real photos
# made by ImageMagick on sector boundaries, the way a card holds them. Keeps
# it as split raw (split), E01 (ewfacquirestream, deflate fast), VHD dynamic,
# VHDX, VMDK sparse and QCOW2 (qemu-img), then, with every file in the page
# cache, scans each one for photos (revenna-carve --list -q -t photos) in
# the same run and prints:
#   wall s, CPU s     the scan's times, and their ratio to the raw card's
#   read MiB          bytes the process read (rchar of /proc/PID/io: every
#                     byte read and pread returned), and its ratio to the
#                     media size
#   file MiB          the container file(s) on disk
# and whether every format found what the raw card found, at the same offsets.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build}"
size_mib="${2:-512}"
carve="$build/bin/revenna-carve"
[ -x "$carve" ] || { echo "bench: $carve is missing; build it first" >&2; exit 1; }
for tool in convert qemu-img ewfacquirestream; do
  command -v $tool >/dev/null || { echo "bench: $tool is missing (scripts/setup.sh)" >&2; exit 1; }
done

work="$(mktemp -d /tmp/revenna-image-bench-XXXXXX)"
[ -n "${BENCH_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
raw="$work/card.img"

echo "building a ${size_mib} MiB card in $work ..."
(
  cd "$work"
  convert -seed 1 -size 2400x1800 plasma:fractal -quality 92 p1.jpg
  convert -seed 2 -size 1600x1200 plasma:fractal -quality 85 -interlace Plane p2.jpg
  convert -seed 3 -size 1280x960 plasma:fractal -quality 75 p3.jpg
  convert -seed 4 -size 800x600 plasma:fractal p4.png
)
head -c "$((size_mib * 1048576))" /dev/urandom >"$raw"
total=$((size_mib * 1048576))
at=1048576
i=0
photos=("$work"/p1.jpg "$work"/p2.jpg "$work"/p3.jpg "$work"/p4.png)
while :; do
  f="${photos[$((i % 4))]}"
  n=$(stat -c %s "$f")
  [ $((at + n)) -ge "$total" ] && break
  dd if="$f" of="$raw" bs=512 seek=$((at / 512)) conv=notrunc status=none
  at=$(( (at + n + 511) / 512 * 512 + (i % 5) * 8192 + 512 ))
  i=$((i + 1))
done
echo "placed $i photos"

mkdir -p "$work/split" "$work/e01"
split -b 100000000 -d -a 3 --numeric-suffixes=1 "$raw" "$work/split/card."
ewfacquirestream -q -c deflate:fast -t "$work/e01/card" <"$raw" >/dev/null
qemu-img convert -O vpc -o force_size=on "$raw" "$work/card.vhd"
qemu-img convert -O vhdx "$raw" "$work/card.vhdx"
qemu-img convert -O vmdk "$raw" "$work/card.vmdk"
qemu-img convert -O qcow2 "$raw" "$work/card.qcow2"

c++ -O2 -o "$work/measure" bench/measure.cpp
formats=("raw:$raw" "split raw:$work/split/card.001" "E01:$work/e01/card.E01"
         "VHD:$work/card.vhd" "VHDX:$work/card.vhdx" "VMDK:$work/card.vmdk" "QCOW2:$work/card.qcow2")
for entry in "${formats[@]}"; do   # into the page cache
  cat "${entry#*:}"* >/dev/null 2>&1 || true
done

printf '\n%-10s %8s %6s %8s %6s %10s %7s %10s %s\n' format "wall s" "x raw" "CPU s" "x raw" \
  "read MiB" "x media" "file MiB" "same finds"
raw_secs="" raw_cpu=""
for entry in "${formats[@]}"; do
  name="${entry%%:*}" path="${entry#*:}"
  "$work/measure" "$work/m.txt" "$carve" --list -q -t photos "$path" >"$work/list.txt" 2>/dev/null
  read -r secs cpu _ rchar <"$work/m.txt"
  if [ -z "$raw_secs" ]; then raw_secs=$secs raw_cpu=$cpu; cp "$work/list.txt" "$work/raw-list.txt"; fi
  same=no
  cmp -s "$work/list.txt" "$work/raw-list.txt" && same=yes
  case "$name" in
    "split raw") bytes=$(cat "$work"/split/card.* | wc -c) ;;
    E01) bytes=$(cat "$work"/e01/card.E* | wc -c) ;;
    *) bytes=$(stat -c %s "$path") ;;
  esac
  awk -v n="$name" -v s="$secs" -v rs="$raw_secs" -v c="$cpu" -v rc="$raw_cpu" -v r="$rchar" \
      -v m="$total" -v b="$bytes" -v same="$same" -v found="$(wc -l <"$work/list.txt")" \
    'BEGIN { printf "%-10s %8.3f %6.2f %8.3f %6.2f %10.1f %7.3f %10.1f %s (%d photos)\n", n, s,
             (rs > 0 ? s / rs : 0), c, (rc > 0 ? c / rc : 0), r / 1048576, r / m, b / 1048576, same, found }'
done
