#!/usr/bin/env bash
# Installs the Debian packages that building, testing, benchmarking and fuzzing
# need. Only missing packages are installed; the package index is refreshed only
# when something is missing, so a second run costs a few dpkg queries.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang clang-format libclang-rt-14-dev ccache pkg-config python3
  qt6-base-dev qt6-tools-dev qt6-tools-dev-tools qt6-documentation-tools
  qt6-l10n-tools assistant-qt6 libqt6sql6-sqlite qt6-qpa-plugins
  libjpeg62-turbo-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils xdotool libxkbcommon-x11-0 libxcb-cursor0
  libtiff-tools libimage-exiftool-perl imagemagick libjpeg-turbo-progs
  icc-profiles-free python3-skimage
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
