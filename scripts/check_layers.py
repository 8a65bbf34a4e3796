#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer above its own.

Each top folder of src/ is a layer of the build (src/platform/linux belongs to
src/platform). A file may include headers of its own layer and of the layers
named for it below; anything else goes up or sideways and is reported as
"file:line: includes <header> (layer -> layer)".

    scripts/check_layers.py [source-root]    (default: src of this tree)
"""
import os
import re
import sys

# What each layer may include besides itself, lowest layers first.
ALLOWED = {
    "media": set(),
    "engine": {"media"},
    "formats": {"engine", "media"},
    "platform": {"media"},
    "service": {"formats", "engine", "platform", "media"},
    "common": set(),
    "theme": {"common"},
    "domain": {"service", "media", "common"},
    "ui": {"domain", "common", "theme"},
    "cli": {"service", "formats", "engine", "platform", "media"},
    "app": {"ui", "domain", "common", "theme"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(relative):
    return relative.split("/", 1)[0]


def check(root):
    faults = []
    for folder, _, names in os.walk(root):
        for name in sorted(names):
            if not name.endswith((".h", ".cpp", ".c")):
                continue
            path = os.path.join(folder, name)
            own = layer_of(os.path.relpath(path, root))
            if own not in ALLOWED:
                faults.append(f"{path}: folder '{own}' is no layer; name it in {sys.argv[0]}")
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    match = INCLUDE.match(line)
                    if not match or "/" not in match.group(1):
                        continue  # a file beside this one
                    other = layer_of(match.group(1))
                    if other != own and other not in ALLOWED[own]:
                        faults.append(f"{path}:{number}: includes {match.group(1)} ({own} -> {other})")
    return faults


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src")
    if not os.path.isdir(root):
        print(f"layers: no folder {root}", file=sys.stderr)
        return 2
    faults = check(root)
    for fault in faults:
        print(fault)
    if faults:
        print("layers: the includes above go up or sideways", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
