#!/usr/bin/env bash
# Checks the translations: every catalog compiles with its format strings
# intact, translates every text of language.pot, and marks every text that
# holds a % as a C format so that msgfmt compares the specifiers.
# Usage: check.sh <po folder> [stamp file to touch on success]
set -euo pipefail
dir="$1"
pot="$dir/language.pot"
status=0

flag_check() {
  # A text with % must follow a "#, c-format" line in its comment block.
  awk -v file="$1" '
    /^#,/ { flags = flags $0 }
    /^msgid "/ {
      if ($0 != "msgid \"\"" && index($0, "%") && flags !~ /c-format/) {
        printf "%s:%d: text with %% is not marked c-format\n", file, NR; bad = 1
      }
      flags = ""
    }
    END { exit bad }' "$1"
}

flag_check "$pot" || status=1
for po in "$dir"/*.po; do
  msgfmt --check -o /dev/null "$po" || status=1
  msgcmp "$po" "$pot" || status=1
  flag_check "$po" || status=1
done

if [ $status -ne 0 ]; then
  echo "translation check failed" >&2
  exit 1
fi
if [ $# -ge 2 ]; then
  touch "$2"
fi
