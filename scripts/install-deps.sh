#!/bin/bash
# Installs the Debian packages that building, running and testing need.
set -euo pipefail
packages=(
  cmake g++ make pkg-config ninja-build ccache
  libsqlite3-dev zlib1g-dev nlohmann-json3-dev libsimdjson-dev googletest libgtest-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev fonts-noto-cjk fonts-noto-color-emoji
  nodejs npm
  unzip zip p7zip-full python3 sqlite3
  chromium firefox-esr webkit2gtk-driver xvfb xauth xdotool x11-utils imagemagick
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64
  librsvg2-bin icoutils python3-pefile iproute2
  clang libclang-rt-14-dev
)
if [ "${1:-}" = "--run-only" ]; then
  packages=(cmake g++ make pkg-config ninja-build libsqlite3-dev zlib1g-dev nlohmann-json3-dev
            libsimdjson-dev libgtk-3-dev libwebkit2gtk-4.1-dev fonts-noto-cjk fonts-noto-color-emoji nodejs npm
            librsvg2-bin)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
# node and npm may come from outside Debian's packages; a working pair is enough.
if command -v node >/dev/null && command -v npm >/dev/null; then
  missing=("${missing[@]/nodejs}"); missing=("${missing[@]/npm}")
fi
read -ra missing <<<"${missing[*]}"
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y "${missing[@]}"
