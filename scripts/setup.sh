#!/usr/bin/env bash
# Installs the system packages the build and the tests need, when missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libgtest-dev libwxgtk3.2-dev libexpat1-dev libblkid-dev
  librsvg2-bin zip unzip gettext locales-all
  xvfb xauth imagemagick
  fonts-dejavu-core fonts-droid-fallback
  mtools dosfstools fdisk xdotool
  clang libclang-rt-14-dev
  libtsk-dev libturbojpeg0-dev zlib1g-dev ntfs-3g ffmpeg exfatprogs exfat-fuse
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
# With their recommended packages, as the tests were run: the GTK icon
# theme and the fonts the windows are measured in come that way.
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
