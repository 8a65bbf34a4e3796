#!/usr/bin/env bash
# How many exactly recovered files keep their original name, and what the
# file-system walk adds to a scan.
#
#   bench/fs_names_bench.sh [BUILD_DIR] [RUNS]
#
# The card: a 128 MiB FAT32 volume (mkfs.vfat) holding 100 ImageMagick
# photos of varied sizes (JPEGs 160x120 to 1600x1200, PNGs), some at the
# root and most in DCIM/100CANON, DCIM/101CANON and Pictures/Holiday, copied
# in by mcopy with their times; then every second photo is deleted with mdel.
# It runs `revenna-carve -q --list -o DIR` on the card and counts, among the
# written files that are byte for byte one of the photos, those written
# under that photo's name (a deleted 8.3 name loses its first letter to the
# FAT: "_MG_0003.JPG" counts as IMG_0003.JPG's).
# The walk's cost: the time the run itself reports for the walk (without
# -q), and the same scan, RUNS times each (default 5), on the card
# and on a copy whose boot sector and its backup are wiped (no file system
# is found, the walk ends at once; the carving is the same), the image in the
# page cache, interleaved. The difference of the median times is the
# walk's share.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build}"
runs="${2:-5}"
carve="$build/bin/revenna-carve"
if [ ! -x "$carve" ]; then
  echo "bench: $carve is missing; build it first" >&2
  exit 1
fi
work=$(mktemp -d /tmp/fs-names-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
card="$work/card.img"
src="$work/src"
mkdir -p "$src"

mkfs.vfat -C -F 32 -s 1 "$card" $((128 * 1024)) >/dev/null
mmd -i "$card" ::/DCIM ::/DCIM/100CANON ::/DCIM/101CANON ::/Pictures ::/Pictures/Holiday
sizes=(160x120 320x240 640x480 800x600 1024x768 1600x1200)
folders=("" DCIM/100CANON DCIM/101CANON Pictures/Holiday)
for i in $(seq 1 100); do
  size=${sizes[$((i % ${#sizes[@]}))]}
  folder=${folders[$((i % ${#folders[@]}))]}
  if [ $((i % 5)) -eq 0 ]; then
    name=$(printf 'SHOT_%04d.png' "$i")
    convert -seed "$i" -size "$size" plasma:fractal "$src/$name"
  elif [ $((i % 7)) -eq 0 ]; then
    name=$(printf 'Trip photo %d.jpg' "$i")
    convert -seed "$i" -size "$size" plasma:fractal -quality 85 "$src/$name"
  else
    name=$(printf 'IMG_%04d.JPG' "$i")
    convert -seed "$i" -size "$size" plasma:fractal -quality 85 "$src/$name"
  fi
  touch -d "2024-0$((i % 9 + 1))-1$((i % 10)) 1$((i % 10)):$((i % 50 + 10)):00" "$src/$name"
  mcopy -m -i "$card" "$src/$name" "::/$folder/$name"
  echo "$folder|$name" >>"$work/placed"
done
n=0
while IFS='|' read -r folder name; do
  n=$((n + 1))
  if [ $((n % 2)) -eq 0 ]; then mdel -i "$card" "::/$folder/$name"; fi
done <"$work/placed"

# Recovery and names.
out="$work/out"
"$carve" -q --list -o "$out" "$card" >"$work/list.txt" 2>/dev/null
python3 - "$src" "$out" <<'PY'
import hashlib, os, sys
src, out = sys.argv[1], sys.argv[2]
digest = lambda p: hashlib.sha256(open(p, 'rb').read()).hexdigest()
originals = {digest(os.path.join(src, f)): f for f in os.listdir(src)}
exact = named = 0
unnamed = []
for root, _, files in os.walk(out):
    for f in files:
        d = digest(os.path.join(root, f))
        if d not in originals:
            continue
        exact += 1
        want = originals[d]
        if f == want or (f[1:] == want[1:] and f[0] == '_'):
            named += 1
        else:
            unnamed.append(f + " <- " + want)
print(f"photos on the card: {len(originals)} (half deleted)")
print(f"written byte for byte: {exact}")
print(f"of those under their original name: {named} ({100.0 * named / max(exact, 1):.1f}%)")
for u in unnamed[:10]:
    print("  not named:", u)
PY

# The walk's cost.
wiped="$work/wiped.img"
cp "$card" "$wiped"
dd if=/dev/zero of="$wiped" bs=512 count=1 conv=notrunc status=none
dd if=/dev/zero of="$wiped" bs=512 seek=6 count=1 conv=notrunc status=none
cat "$card" "$wiped" >/dev/null
python3 - "$carve" "$card" "$wiped" "$runs" <<'PY'
import statistics, subprocess, sys, time
carve, card, wiped, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
def run(image):
    start = time.perf_counter()
    subprocess.run([carve, "-q", "--list", image], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=False)
    return time.perf_counter() - start
# Interleaved, so that a busy moment of the machine falls on both.
times = {card: [], wiped: []}
for _ in range(runs):
    for image in (card, wiped):
        times[image].append(run(image))
named, bare = statistics.median(times[card]), statistics.median(times[wiped])
# The walk's own time, as the run reports it (it runs beside the scan).
walks = []
for _ in range(runs):
    err = subprocess.run([carve, "--list", card], stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True).stderr
    for line in err.replace("\r", "\n").splitlines():
        if "File system:" in line and "(" in line:
            walks.append(float(line.rsplit("(", 1)[1].split()[0]))
if walks:
    print(f"file system walk as the run reports it (median of {len(walks)}): {statistics.median(walks):.3f}s")
print(f"scan with the file system walk (median of {runs}): {named:.3f}s")
print(f"scan without a file system (median of {runs}):     {bare:.3f}s")
print(f"the walk adds {named - bare:.3f}s ({100.0 * (named - bare) / bare:.1f}%)")
PY
echo "names found by the walk: $(awk -F'\t' '$6 != "-" {n++} END {print n + 0}' "$work/list.txt") of $(wc -l <"$work/list.txt") listed"
