#!/usr/bin/env bash
# The Debian package made by cpack: it holds exactly the files of the
# install manifest, declares the libraries' packages dpkg-shlibdeps found,
# and unpacks into a scratch root where the command-line tool runs.
# Usage: package_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src="$1"
build="$2"
work="$(mktemp -d "${TMPDIR:-/tmp}/revenna-package-XXXXXX")"
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
deb="$(ls "$work"/out/revenna_*.deb)"

dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||' | LC_ALL=C sort >"$work/got"
if ! diff -u <(grep -v "^#" "$src/tests/install/manifest.txt") "$work/got"; then
  echo "FAIL: the package's files differ from tests/install/manifest.txt"
  exit 1
fi

depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
# The toolkit and the block-device library come from dpkg-shlibdeps, not
# from a hand-written list.
for lib in libwxgtk3.2 libwxbase3.2 libblkid1 libewf2 libtsk libc6 libstdc++6; do
  case "$depends" in *"$lib"*) ;; *) echo "FAIL: Depends lacks $lib"; exit 1 ;; esac
done
# What no library names but GTK needs on a clean machine (see CMakeLists.txt).
case ", $depends," in *", librsvg2-common,"*) ;; *) echo "FAIL: Depends lacks librsvg2-common"; exit 1 ;; esac

recommends="$(dpkg-deb -f "$deb" Recommends)"
[ "$recommends" = "xdg-utils, ca-certificates" ] || { echo "FAIL: Recommends is '$recommends'"; exit 1; }

# What Debian's tools expect of the package's own files.
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/revenna/copyright >"$work/copyright"
head -1 "$work/copyright" | grep -qx "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ||
  { echo "FAIL: copyright is not in the machine-readable format"; exit 1; }
grep -qx "License: LicenseRef-proprietary" "$work/copyright" ||
  { echo "FAIL: copyright does not name the licence of the metainfo"; exit 1; }
top="$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/revenna/changelog.gz | gzip -dc | head -1)"
version="$(dpkg-deb -f "$deb" Version)"
case "$top" in "revenna ($version) "*) ;; *) echo "FAIL: the changelog begins '$top', the package is $version"; exit 1 ;; esac

# Unpacked by dpkg into an empty root with its own database; the libraries
# it depends on are this machine's.
mkdir -p "$work/root/var/lib/dpkg/updates" "$work/root/var/lib/dpkg/info"
touch "$work/root/var/lib/dpkg/status"
dpkg --root="$work/root" --force-depends --force-not-root -i "$deb" >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log"; exit 1; }
dpkg --root="$work/root" -L revenna | grep -qx /usr/bin/revenna || { echo "FAIL: not listed"; exit 1; }
carve_version="$("$work/root/usr/bin/revenna-carve" --version)"
[ "$carve_version" = "revenna-carve $version" ] ||
  { echo "FAIL: --version says '$carve_version', the package is $version"; exit 1; }
echo "package: all checks passed ($(stat -c %s "$deb") bytes)"
