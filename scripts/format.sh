#!/usr/bin/env bash
# The C++ sources in the one house style of .clang-format.
#
#   scripts/format.sh          reformats them in place
#   scripts/format.sh --check  changes nothing; fails naming each file that differs
set -uo pipefail
cd "$(dirname "$0")/.."

tool="$(command -v clang-format || command -v clang-format-14 || true)"
if [ -z "$tool" ]; then
  echo "format: clang-format is missing (scripts/setup.sh installs it)" >&2
  exit 1
fi
mapfile -t files < <(find src tests tools bench -path tests/fixtures -prune -o \
  -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print | sort)

if [ "${1:-}" = "--check" ]; then
  if ! out="$("$tool" --dry-run -Werror "${files[@]}" 2>&1)"; then
    printf '%s\n' "$out" | grep -E '^[^ ]+:[0-9]+:[0-9]+: (error|warning):' | cut -d: -f1 | sort -u
    echo "format: the files above are not in the house style; run scripts/format.sh" >&2
    exit 1
  fi
  exit 0
fi
"$tool" -i "${files[@]}"
