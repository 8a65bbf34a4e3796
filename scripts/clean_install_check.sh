#!/usr/bin/env bash
# Installs the Debian package on a fresh Debian 12 and checks that it works
# there with nothing but what its dependencies bring: the command-line tool
# runs and finds a photo on a FAT card image, the menu entry's command shows
# the main window with its theme under Xvfb, and the menu entry's icon is in
# hicolor.
#
# It downloads packages (debootstrap, apt-get), so it is run by hand, not by
# the test suite. The fresh root (debootstrap --variant=minbase bookworm) is
# kept in CLEAN_BASE and reused; each run works on a copy of it.
# Usage: scripts/clean_install_check.sh DEB
#   CLEAN_BASE  folder of the kept fresh root (default /tmp/revenna-clean-base)
#   MIRROR      Debian mirror (default http://deb.debian.org/debian)
#   KEEP=1      keep the scratch folder (root, screenshot, logs) for a look
#   NO_RECOMMENDS=1  install as apt-get --no-install-recommends does: what
#               the package's Depends bring alone
# shellcheck disable=SC2016  # dpkg-query's ${Field} is its own, not the shell's
set -euo pipefail

deb="$(realpath "${1:?usage: clean_install_check.sh DEB}")"
base_dir="${CLEAN_BASE:-/tmp/revenna-clean-base}"
mirror="${MIRROR:-http://deb.debian.org/debian}"
base="$base_dir/bookworm"
[ "$(id -u)" = 0 ] || { echo "needs root (debootstrap, chroot, mount)"; exit 1; }

say() { printf '== %s\n' "$*"; }
fail() { printf 'FAIL: %s\n' "$*"; exit 1; }
clock() { date +%s; }

# --- the fresh root, made once --------------------------------------------
if [ ! -x "$base/usr/bin/apt-get" ]; then
  say "debootstrap --variant=minbase bookworm into $base"
  mkdir -p "$base_dir"
  rm -rf --one-file-system "$base.partial"
  t0=$(clock)
  # Into a side folder first: an interrupted run never leaves a root that
  # looks whole.
  debootstrap --variant=minbase bookworm "$base.partial" "$mirror" >"$base_dir/debootstrap.log" 2>&1 ||
    { tail -20 "$base_dir/debootstrap.log"; fail "debootstrap"; }
  mv "$base.partial" "$base"
  say "debootstrap took $(($(clock) - t0)) s"
else
  say "reusing the fresh root $base"
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/revenna-clean-XXXXXX")"
root="$work/root"
mounted=()
cleanup() {
  local rc=$?
  # Every process still running inside the scratch root was started here
  # (the program, Xvfb, helpers GTK started): end each by its id.
  local pids=() proc
  for proc in /proc/[0-9]*; do
    [ "$(readlink "$proc/root" 2>/dev/null)" = "$root" ] && pids+=("${proc#/proc/}")
  done
  if [ ${#pids[@]} -gt 0 ]; then
    kill "${pids[@]}" 2>/dev/null || true
    sleep 1
    kill -KILL "${pids[@]}" 2>/dev/null || true
  fi
  # Unmount in reverse order; the scratch root is removed only when nothing
  # is mounted below it any more (else rm would reach the host's /dev).
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" || true
  done
  if grep -q " $root/" /proc/mounts; then
    echo "still mounted below $root: not removed"
  elif [ "${KEEP:-0}" = 1 ]; then
    echo "kept $work"
  else
    rm -rf --one-file-system "$work"
  fi
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

say "copying the fresh root to $root"
cp -a "$base" "$root"
mount_in() {  # mount_in TARGET MOUNT-ARGS...
  local target="$root$1"
  shift
  mount "$@" "$target"
  mounted+=("$target")
}
mount_in /proc -t proc proc
mount_in /sys -t sysfs sysfs
mount_in /dev --bind /dev
mount_in /dev/pts --bind /dev/pts
# Downloaded packages are kept beside the fresh root for the next run.
mkdir -p "$base_dir/apt-archives/partial"
mount_in /var/cache/apt/archives --bind "$base_dir/apt-archives"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# A user's Debian 12 has the updates and security suites too.
cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
EOF
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
  DEBIAN_FRONTEND=noninteractive "$@"; }

deb_name="$(basename "$deb")"
cp "$deb" "$root/tmp/$deb_name"
say "package $deb_name: $(stat -c %s "$deb") bytes"
echo "Depends: $(dpkg-deb -f "$deb" Depends)"
echo "Recommends: $(dpkg-deb -f "$deb" Recommends)"

# --- apt-get install ./revenna_*.deb, as a user would -----------------------
# The installed size of every package, in KiB.
installed_kib() {
  in_root dpkg-query -W -f='${Installed-Size}\n' | awk '{ s += $1 } END { print s }'
}
used_before=$(installed_kib)
t0=$(clock)
in_root apt-get update >"$work/apt-update.log" 2>&1 || { tail -20 "$work/apt-update.log"; fail "apt-get update"; }
apt_options=""
[ "${NO_RECOMMENDS:-0}" = 1 ] && apt_options="--no-install-recommends"
in_root sh -c "cd /tmp && apt-get install -y $apt_options ./$deb_name" >"$work/apt-install.log" 2>&1 ||
  { tail -30 "$work/apt-install.log"; fail "apt-get install ./$deb_name"; }
used_after=$(installed_kib)
say "apt-get update and install took $(($(clock) - t0)) s;" \
  "$(grep -c '^Setting up' "$work/apt-install.log") packages set up"
echo "Installed-Size of revenna: $(in_root dpkg-query -W -f='${Installed-Size}' revenna) KiB;" \
  "with the packages it brought, $(((used_after - used_before) / 1024)) MiB more installed"

# --- the command-line tool ---------------------------------------------------
version="$(in_root revenna-carve --version)"
echo "$version"
[ "$version" = "revenna-carve $(dpkg-deb -f "$deb" Version)" ] ||
  fail "--version says '$version', the package is $(dpkg-deb -f "$deb" Version)"

# A FAT card holding one photo, made here with this machine's tools.
convert -size 640x480 plasma:fractal -seed 7 "$work/photo.jpg"
truncate -s 8M "$work/card.img"
mkfs.vfat -n CARD "$work/card.img" >/dev/null
mmd -i "$work/card.img" ::/DCIM
mcopy -i "$work/card.img" "$work/photo.jpg" ::/DCIM/IMG_0001.JPG
cp "$work/card.img" "$root/tmp/card.img"
in_root revenna-carve -q --list /tmp/card.img >"$work/list.txt" 2>"$work/list.err" ||
  { cat "$work/list.err"; fail "revenna-carve --list"; }
cat "$work/list.txt"
photo_size=$(stat -c %s "$work/photo.jpg")
awk -F'\t' -v size="$photo_size" '$1 == "jpg" && $4 == size { found = 1 } END { exit !found }' \
  "$work/list.txt" || fail "revenna-carve --list did not find the ${photo_size}-byte photo"

# --- the menu entry ----------------------------------------------------------
entry="$root/usr/share/applications/example.revenna.Revenna.desktop"
[ -f "$entry" ] || fail "no menu entry"
# Exec without its field codes (%f, %U, ...).
exec_line="$(sed -n 's/^Exec=//p' "$entry" | sed 's/ *%[a-zA-Z]//g')"
icon="$(sed -n 's/^Icon=//p' "$entry")"
echo "Exec=$exec_line Icon=$icon"
ls "$root"/usr/share/icons/hicolor/*/apps/"$icon".* >"$work/icons.txt" 2>/dev/null ||
  fail "Icon=$icon is not in hicolor"
echo "icons: $(wc -l <"$work/icons.txt") files in hicolor"
[ -f "$root/usr/share/icons/hicolor/index.theme" ] ||
  echo "note: no hicolor index.theme (hicolor-icon-theme): the desktop brings it"

# Xvfb is a test tool, not a dependency: installed after the package.
t0=$(clock)
in_root apt-get install -y --no-install-recommends xvfb xauth x11-utils >"$work/apt-xvfb.log" 2>&1 ||
  { tail -20 "$work/apt-xvfb.log"; fail "apt-get install xvfb"; }
say "installing xvfb took $(($(clock) - t0)) s"

# The program is started by a user of the desktop, not by root.
in_root useradd -m viewer
# A display number free here as well: the host shares the abstract X sockets.
display=""
for n in $(seq 150 199); do
  grep -q "@/tmp/.X11-unix/X$n\$" /proc/net/unix || [ -e "/tmp/.X11-unix/X$n" ] ||
    { display=":$n"; break; }
done
[ -n "$display" ] || fail "no free X display number"
# chroot, env and Xvfb replace one another: $! is the server's id.
chroot "$root" env -i PATH=/usr/bin:/bin Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp -ac \
  >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do
  in_root xdpyinfo -display "$display" >/dev/null 2>&1 && break
  sleep 0.2
done
if ! kill -0 "$xvfb_pid" 2>/dev/null || ! in_root xdpyinfo -display "$display" >/dev/null 2>&1; then
  cat "$work/xvfb.log"
  fail "Xvfb did not start"
fi

# chroot, env and setpriv replace one another: $! is the program's id.
# shellcheck disable=SC2086  # Exec is a command line: split it as the desktop does
chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/home/viewer USER=viewer \
  LANG=C.UTF-8 DISPLAY="$display" setpriv --reuid=viewer --regid=viewer --init-groups \
  $exec_line >"$work/program.log" 2>&1 &
program_pid=$!
window=""
for _ in $(seq 100); do
  window="$(in_root xwininfo -display "$display" -root -tree 2>/dev/null | grep '"Tessarin Revenna"' || true)"
  [ -n "$window" ] && break
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.3
done
[ -n "$window" ] || { cat "$work/program.log"; fail "no window named \"Tessarin Revenna\""; }
sleep 2  # let it paint before the screenshot
import -display "$display" -window root "$work/screen.png" 2>/dev/null || true
echo "window: $window"
[ "$(printf '%s\n' "$window" | wc -l)" = 1 ] || fail "more than one window named \"Tessarin Revenna\""
geometry="$(in_root xwininfo -display "$display" -name "Tessarin Revenna" |
  awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')"
# The main window takes the size of the theme's background: found only when
# the program found its data in /usr/share/revenna.
background="$(unzip -p "$root/usr/share/revenna/Themes/default.zip" image/base/bg.png |
  identify -format '%wx%h' -)"
echo "window $geometry, theme background $background"
[ "$geometry" = "$background" ] || fail "the window is $geometry, not the theme's $background: data not found"
kill -0 "$program_pid" 2>/dev/null || fail "the program ended"
kill "$program_pid" 2>/dev/null || true
wait "$program_pid" 2>/dev/null || true
if [ -s "$work/program.log" ]; then
  say "the program's messages"
  cat "$work/program.log"
fi
# GTK's and GLib's warnings name what a clean machine lacks (an image loader,
# schemas, a module).
grep -q "cannot load the theme\|-WARNING\|-CRITICAL\|cannot open display" "$work/program.log" &&
  fail "the program complained"
[ -f "$work/screen.png" ] && echo "screenshot: $work/screen.png (KEEP=1 keeps it)"

# --- what the package must bring besides the libraries ----------------------
# The https update check verifies the server's certificate against the
# system's CA bundle.
# ca-certificates is recommended: apt-get brings it unless told not to.
if [ "${NO_RECOMMENDS:-0}" = 1 ]; then
  [ -s "$root/etc/ssl/certs/ca-certificates.crt" ] ||
    echo "note: no CA bundle without the recommended packages: the update check fails"
else
  [ -s "$root/etc/ssl/certs/ca-certificates.crt" ] || fail "no CA bundle (ca-certificates)"
  for package in $(dpkg-deb -f "$deb" Recommends | tr -d ','); do
    [ "$(in_root dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)" = "install ok installed" ] ||
      fail "the recommended $package is not installed"
  done
fi
say "clean install: all checks passed"
