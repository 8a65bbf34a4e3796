#!/usr/bin/env bash
# Starts the GUI from the runnable install, or explains why it cannot.
set -euo pipefail
build="${1:-build}"
gui="$build/dist/bin/revenna"
if [ ! -x "$gui" ]; then
  "$build/bin/revenna-carve" --help
  exit 0
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: the GUI cannot start here."
  echo "Use the command-line tool instead: $build/bin/revenna-carve --help"
  exit 1
fi
exec "$gui"
