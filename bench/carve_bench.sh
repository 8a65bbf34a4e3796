#!/usr/bin/env bash
# Scan speed, reads and memory of revenna-carve on three card images.
#
#   bench/carve_bench.sh [BUILD_DIR] [IMAGE_MIB]
#
# The cards, each made of real files laid on sector boundaries over noise the
# way a card holds them:
#   dense   IMAGE_MIB MiB (default 1024) of photos made by ImageMagick and the
#           committed media, document and archive fixtures, again and again
#   large   IMAGE_MIB MiB of large photos and videos (4-40 MiB each, made by
#           ImageMagick and ffmpeg), nearly all of them across chunk borders
#   small   100,000 small photos one after another (about 250 MiB)
# With each image in the page cache it times, in one run:
#   cat IMAGE >/dev/null                  the cost of reading alone
#   revenna-carve --list -q -t photos     scan only, the photo types
#   revenna-carve --list -q               scan only, every type (all set)
#   revenna-carve -q -o DIR               scan and write every found file
# and prints each time, its ratio to cat, the bytes each run read over the
# image's size (rchar, so page-cache hits count), and the peak resident
# memory (both by the helper bench/measure.cpp).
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

# --- the large card: photos and videos of 4-40 MiB -------------------------
large="$work/large"
mkdir -p "$large"
echo "making large photos and videos ..."
(
  cd "$large"
  # Noise compresses badly: a 4000x3000 photo at quality 95 is about 15 MiB.
  convert -seed 41 -size 2600x2000 xc: +noise Random -quality 92 big1.jpg
  convert -seed 42 -size 4000x3000 xc: +noise Random -quality 95 big2.jpg
  convert -seed 43 -size 3000x2200 xc: +noise Random -quality 90 -interlace Plane big3.jpg
  convert -seed 44 -size 1800x1400 xc: +noise Random big4.png
  ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=25 \
    -f lavfi -i sine=frequency=440:sample_rate=48000 -t 6 -c:v mjpeg -q:v 2 -c:a pcm_s16le clip1.avi
  ffmpeg -loglevel error -y -f lavfi -i testsrc=size=1920x1080:rate=25 -t 3 -c:v mjpeg -q:v 3 clip2.avi
)
image_large="$work/large.img"
python3 - "$image_large" "$size_mib" "$large" <<'PY'
import os, random, sys
path, mib, folder = sys.argv[1], int(sys.argv[2]), sys.argv[3]
files = [open(os.path.join(folder, f), 'rb').read() for f in sorted(os.listdir(folder))]
total = mib * 1048576
rnd = random.Random(5)
with open(path, 'wb') as out:
    out.write(os.urandom(total))
    at, i = 1048576 + 7 * 512, 0
    while True:
        data = files[i % len(files)]
        if at + len(data) >= total:
            break
        out.seek(at)
        out.write(data)
        at = (at + len(data) + 511) // 512 * 512 + 512 * rnd.randrange(1, 64)
        i += 1
    print("large card: placed %d files" % i)
PY

# --- the small card: 100,000 small photos ----------------------------------
convert -seed 51 -size 48x36 plasma:fractal -quality 80 "$work/tiny.jpg"
image_small="$work/small.img"
python3 - "$image_small" "$work/tiny.jpg" <<'PY'
import sys
path, photo = sys.argv[1], open(sys.argv[2], 'rb').read()
slot = (len(photo) + 511) // 512 * 512
with open(path, 'wb') as out:
    out.write(b'\0' * 1048576)
    for i in range(100000):
        out.write(photo + bytes([i & 0xFF]) * (slot - len(photo)))
    out.write(b'\0' * 1048576)
print("small card: 100000 photos of %d bytes" % len(photo))
PY

# --- measuring -------------------------------------------------------------
# bench/measure.cpp times the run to the millisecond and takes the child's
# peak RSS from wait4, the same figure /usr/bin/time -f %M prints, and the
# bytes it read from /proc/PID/io.
c++ -O2 -o "$work/measure" bench/measure.cpp
# Runs a command; sets secs (wall), cpu (user + system), rss_kib and rbytes.
measure() {
  "$work/measure" "$work/measure.txt" "$@" || true
  read -r secs cpu rss_kib rbytes <"$work/measure.txt"
}

# Wall time is what a user waits; CPU time (user + system) is what the run
# costs, and what to compare on a machine that other work keeps busy.
row() {
  awk -v name="$1" -v s="$secs" -v c="$cat_secs" -v u="$cpu" -v cu="$cat_cpu" -v m="$rss_kib" \
    -v rb="$rbytes" -v sz="$img_bytes" \
    'BEGIN { printf "%-34s %8.3f %7.2f %8.3f %7.2f %8.3f %6.1f MiB\n", name, s, (c > 0 ? s / c : 0),
             u, (cu > 0 ? u / cu : 0), (sz > 0 ? rb / sz : 0), m / 1024 }'
}

# Times cat (best of three: its time is short and easily disturbed).
time_cat() {
  cat "$1" >/dev/null
  cat "$1" >/dev/null
  local best=""
  for _ in 1 2 3; do
    measure cat "$1" >/dev/null
    if [ -z "$best" ] || awk -v a="$secs" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$secs cat_cpu=$cpu cat_rss=$rss_kib cat_rbytes=$rbytes
    fi
  done
  cat_secs=$best
}

header() {
  echo
  echo "== $1 ($(( img_bytes / 1048576 )) MiB)"
  printf '%-34s %8s %7s %8s %7s %8s %10s\n' "run" "wall s" "x cat" "CPU s" "x cat" "read/img" "max RSS"
  secs=$cat_secs cpu=$cat_cpu rss_kib=$cat_rss rbytes=$cat_rbytes
  row "cat >/dev/null"
}

# Scans and carves one card; sets scan_read (bytes read by the every-type
# scan) and written/written_bytes.
bench_card() {
  local name="$1" img="$2"
  img_bytes=$(stat -c %s "$img")
  time_cat "$img"
  header "$name"
  measure "$carve" --list -q -t photos "$img" >"$work/$name-photos.txt" 2>/dev/null
  row "scan, photos (--list -q -t photos)"
  measure "$carve" --list -q "$img" >"$work/$name-all.txt" 2>/dev/null
  row "scan, all types (--list -q)"
  scan_read=$rbytes scan_secs=$secs
  rm -rf "$work/out-$name"
  measure "$carve" -q -o "$work/out-$name" "$img" 2>/dev/null
  row "carve, all types (-q -o DIR)"
  carve_read=$rbytes carve_secs=$secs
  written=$(find "$work/out-$name" -type f | wc -l)
  written_bytes=$(find "$work/out-$name" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
  awk -v f="$(wc -l <"$work/$name-all.txt")" -v p="$(wc -l <"$work/$name-photos.txt")" \
      -v w="$written" -v wb="$written_bytes" -v cr="$carve_read" -v sr="$scan_read" \
      -v cs="$carve_secs" -v ss="$scan_secs" \
    'BEGIN { printf "found %d photos, %d of all types; wrote %d files, %.1f MiB\n", p, f, w, wb / 1048576;
             printf "copies read %.4f x (the found bytes plus one sector per file); -o took %.2f x --list\n",
                    (cr - sr) / (wb + 512 * w), (ss > 0 ? cs / ss : 0) }'
  rm -rf "$work/out-$name"
}

bench_card dense "$image"
bench_card large "$image_large"
bench_card small "$image_small"

echo
echo "goals: every-type scan at most 1.5 x cat; scan reads at most 1.02 x the image;"
echo "       copies read at most 1.02 x the found bytes plus one sector per file;"
echo "       -o of the small card at most 3 x its --list;"
echo "       memory at most the 4 MiB chunk + the largest max_size in use + 16 MiB"
