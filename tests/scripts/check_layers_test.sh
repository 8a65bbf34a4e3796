#!/usr/bin/env bash
# The layer check passes the tree, and fails an include that goes up or
# sideways, naming the file, the line and both layers.
set -u
check="$1/scripts/check_layers.py"
fail() { echo "FAIL: $*"; exit 1; }

python3 "$check" "$1/src" || fail "the tree itself breaks its layers"

tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/media" "$tree/engine" "$tree/platform/linux" "$tree/ui" "$tree/cli"
printf '#include "media/source.h"\n' >"$tree/engine/loop.cpp"
printf '#include "media/source.h"\n#include "nearby.h"\n' >"$tree/platform/linux/raw.cpp"
python3 "$check" "$tree" >/dev/null || fail "downward includes were refused"

# Each row: file, its text, the line the check must print.
while IFS='|' read -r file text expected; do
  printf '%b' "$text" >"$tree/$file"
  out="$(python3 "$check" "$tree" 2>/dev/null)" && fail "$file passed: $text"
  grep -qxF "$tree/$file:$expected" <<<"$out" || fail "$file: expected '$expected', got: $out"
  rm "$tree/$file"
done <<'ROWS'
media/source.cpp|#include "engine/engine.h"\n|1: includes engine/engine.h (media -> engine)
platform/linux/disks.cpp|\n#include "service/scan_service.h"\n|2: includes service/scan_service.h (platform -> service)
ui/screen.cpp|#include "cli/carve.h"\n|1: includes cli/carve.h (ui -> cli)
cli/carve.cpp|  #  include "ui/screen.h"\n|1: includes ui/screen.h (cli -> ui)
ROWS
echo "layer check: ok"
