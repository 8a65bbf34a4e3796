#!/usr/bin/env bash
# cmake --install into a scratch DESTDIR under /usr: the files are exactly
# those of the manifest, both programs find their data from there, and the
# menu entry and metainfo pass their validators.
# Usage: install_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src="$1"
build="$2"
work="$(mktemp -d "${TMPDIR:-/tmp}/revenna-install-XXXXXX")"
trap 'rm -rf "$work"' EXIT
root="$work/root"

DESTDIR="$root" cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; exit 1; }

(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort) >"$work/got"
if ! diff -u <(grep -v "^#" "$src/tests/install/manifest.txt") "$work/got"; then
  echo "FAIL: the installed files differ from tests/install/manifest.txt"
  exit 1
fi

version="$("$root/usr/bin/revenna-carve" --version)"
echo "$version" | grep -q '^revenna-carve [0-9]' || { echo "FAIL: --version said: $version"; exit 1; }

# The GUI's own look-up, run as the installed program would run it.
REVENNA_INSTALLED_PROGRAM="$root/usr/bin/revenna" \
  "$build/bin/test_common" --gtest_filter='InstalledData.*' --gtest_brief=1

desktop-file-validate "$root/usr/share/applications/example.revenna.Revenna.desktop"
appstreamcli validate --no-net --pedantic \
  "$root/usr/share/metainfo/example.revenna.Revenna.metainfo.xml"

# The menu entry starts an installed program and shows an installed icon.
entry="$root/usr/share/applications/example.revenna.Revenna.desktop"
exec_name="$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")"
[ -x "$root/usr/bin/$exec_name" ] || { echo "FAIL: Exec=$exec_name is not installed"; exit 1; }
icon="$(sed -n 's/^Icon=//p' "$entry")"
[ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] &&
  [ -f "$root/usr/share/icons/hicolor/48x48/apps/$icon.png" ] ||
  { echo "FAIL: Icon=$icon is not installed"; exit 1; }

# Each hicolor icon has the size its folder names.
for png in "$root"/usr/share/icons/hicolor/*x*/apps/*.png; do
  size="$(basename "$(dirname "$(dirname "$png")")")"
  got="$(identify -format '%wx%h' "$png")"
  [ "$got" = "$size" ] || { echo "FAIL: $png is $got"; exit 1; }
done
echo "install: all checks passed"
