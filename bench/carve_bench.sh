#!/usr/bin/env bash
# Scan speed and memory of revenna-carve on a 1 GiB card image.
#
#   bench/carve_bench.sh [BUILD_DIR] [IMAGE_MIB]
#
# Builds an image of IMAGE_MIB MiB (default 1024) of noise with real photos
# made by ImageMagick, and the committed media, document and archive
# fixtures, laid on sector boundaries over it the way a card holds them.
# With the image in the page cache it times, in one run:
#   cat IMAGE >/dev/null                  the cost of reading alone
#   revenna-carve --list -q -t photos     scan only, the photo types
#   revenna-carve --list -q               scan only, every type (all set)
#   revenna-carve -q -o DIR               scan and write every found file
# and prints each time, its ratio to cat, and the peak resident memory of
# each run (getrusage of the child, by the helper bench/measure.cpp).
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build}"
size_mib="${2:-1024}"
carve="$build/bin/revenna-carve"
if [ ! -x "$carve" ]; then
  echo "bench: $carve is missing; build it first (make build)" >&2
  exit 1
fi
command -v convert >/dev/null || { echo "bench: ImageMagick's convert is missing" >&2; exit 1; }

work="$(mktemp -d /tmp/revenna-bench-XXXXXX)"
[ -n "${BENCH_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT   # BENCH_KEEP=1 keeps the image
image="$work/card.img"

# --- the files -------------------------------------------------------------
files="$work/files"
mkdir -p "$files"
(
  cd "$files"
  convert -seed 1 -size 2400x1800 plasma:fractal -quality 92 camera1.jpg
  convert -seed 2 -size 2400x1800 plasma:fractal -quality 85 -interlace Plane camera2.jpg
  convert -seed 3 -size 1600x1200 plasma:fractal -quality 90 phone1.jpg
  convert -seed 4 -size 1280x960 plasma:fractal -quality 75 phone2.jpg
  convert -seed 5 -size 640x480 plasma:fractal -quality 60 small.jpg
  convert -seed 6 -size 800x600 plasma:fractal screen.png
  convert -seed 7 -size 320x240 plasma:fractal -colors 128 anim.gif
  convert -seed 8 -size 640x480 plasma:fractal BMP3:scan.bmp
)
for d in media documents archive; do
  [ -d "tests/fixtures/$d" ] || continue
  find "tests/fixtures/$d" -type f ! -name '*.sh' ! -name '*.py' ! -name '*.md' ! -name '*.gz' \
    -exec cp -t "$files" {} +
done
mapfile -t list < <(ls "$files" | sort)

# --- the image: noise, then the files again and again ----------------------
echo "building a ${size_mib} MiB image in $work ..."
head -c "$((size_mib * 1048576))" /dev/urandom >"$image"
total=$((size_mib * 1048576))
at=$((1048576))          # leave the first MiB to noise
placed=0
placed_bytes=0
i=0
while :; do
  f="$files/${list[$((i % ${#list[@]}))]}"
  n=$(stat -c %s "$f")
  [ $((at + n)) -ge "$total" ] && break
  dd if="$f" of="$image" bs=512 seek=$((at / 512)) conv=notrunc status=none
  placed=$((placed + 1))
  placed_bytes=$((placed_bytes + n))
  # the next file starts on a sector boundary after a little noise
  at=$(( (at + n + 511) / 512 * 512 + (i % 7) * 4096 + 512 ))
  i=$((i + 1))
done
echo "placed $placed files, $((placed_bytes / 1048576)) MiB, of ${#list[@]} kinds"

# --- measuring -------------------------------------------------------------
# bench/measure.cpp times the run to the millisecond and takes the child's
# peak RSS from wait4, the same figure /usr/bin/time -f %M prints.
c++ -O2 -o "$work/measure" bench/measure.cpp
# Runs a command; sets secs (wall), cpu (user + system) and rss_kib.
measure() {
  "$work/measure" "$work/measure.txt" "$@"
  read -r secs cpu rss_kib _ <"$work/measure.txt"
}

cat "$image" >/dev/null   # into the page cache
cat "$image" >/dev/null
# The best of three for cat, whose time is short and easily disturbed.
best_secs=""
for _ in 1 2 3; do
  measure cat "$image" >/dev/null
  if [ -z "$best_secs" ] || awk -v a="$secs" -v b="$best_secs" 'BEGIN { exit !(a < b) }'; then
    best_secs=$secs cat_cpu=$cpu cat_rss=$rss_kib
  fi
done
cat_secs=$best_secs

# Wall time is what a user waits; CPU time (user + system) is what the run
# costs, and what to compare on a machine that other work keeps busy.
printf '\n%-34s %8s %7s %8s %7s %10s\n' "run" "wall s" "x cat" "CPU s" "x cat" "max RSS"
row() {
  awk -v name="$1" -v s="$secs" -v c="$cat_secs" -v u="$cpu" -v cu="$cat_cpu" -v m="$rss_kib" \
    'BEGIN { printf "%-34s %8.3f %7.2f %8.3f %7.2f %6.1f MiB\n", name, s, (c > 0 ? s / c : 0),
             u, (cu > 0 ? u / cu : 0), m / 1024 }'
}
secs=$cat_secs cpu=$cat_cpu rss_kib=$cat_rss
row "cat >/dev/null"

measure "$carve" --list -q -t photos "$image" >"$work/photos.txt" 2>"$work/photos.err"
row "scan, photos (--list -q -t photos)"
photos_found=$(wc -l <"$work/photos.txt")

measure "$carve" --list -q "$image" >"$work/all.txt" 2>"$work/all.err"
row "scan, all types (--list -q)"
all_found=$(wc -l <"$work/all.txt")

measure "$carve" -q -o "$work/out" "$image" 2>"$work/carve.err"
row "carve, all types (-q -o DIR)"
written=$(find "$work/out" -type f | wc -l)
written_mib=$(du -sm "$work/out" | cut -f1)

echo
echo "found: $photos_found photos; $all_found files of all types; written: $written files, $written_mib MiB"
echo "goal: scan at most 2x cat; memory at most the 4 MiB chunk plus the largest reread"
echo "      (20 MiB for photos, 100 MiB for all types)"
