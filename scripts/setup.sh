#!/usr/bin/env bash
# Installs the system packages the build and the tests need, when missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libgtest-dev libwxgtk3.2-dev libexpat1-dev libblkid-dev libcurl4-openssl-dev openssl
  librsvg2-bin zip unzip gettext locales-all
  xvfb xauth imagemagick adwaita-icon-theme
  fonts-dejavu-core fonts-droid-fallback
  mtools dosfstools fdisk xdotool xdg-utils
  clang libclang-rt-14-dev clang-format
  ffmpeg libheif-examples webp libjxl-tools libimage-exiftool-perl python3
  libewf-dev libvhdi-dev libvmdk-dev libqcow-dev libbfio-dev nettle-dev libtsk-dev
  ewf-tools qemu-utils
  zlib1g-dev libtiff-tools sqlite3 p7zip-full xz-utils bzip2
  gcc-multilib binutils-s390x-linux-gnu binutils-powerpc-linux-gnu
  libturbojpeg0-dev libjpeg-turbo-progs ntfs-3g exfatprogs exfat-fuse
  groff-base man-db e2fsprogs
  libglib2.0-dev udisks2 policykit-1 dbus
  desktop-file-utils appstream
)
# LibreOffice remakes the office fixtures (tests/fixtures/make_*.sh); it is
# large, so it comes without its recommendations.
office=(libreoffice-writer libreoffice-calc libreoffice-impress)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

missing_office=()
for p in "${office[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing_office+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ] && [ ${#missing_office[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
echo "Installing: ${missing[*]} ${missing_office[*]}"
$SUDO apt-get update -qq
# With their recommended packages, as the tests were run: the GTK icon
# theme and the fonts the windows are measured in come that way.
if [ ${#missing[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
if [ ${#missing_office[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
    "${missing_office[@]}"
fi
