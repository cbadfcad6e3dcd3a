#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running the launcher need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libcurl4-openssl-dev libssl-dev libbz2-dev libpugixml-dev libpng-dev zlib1g-dev
  libfreetype-dev libfontconfig-dev libx11-dev libxext-dev libicu-dev libdbus-1-dev
  googletest libgtest-dev libcpp-httplib-dev
  xvfb xdotool bzip2 curl openssl binutils time python3
  xdg-utils desktop-file-utils
  openbox xcompmgr dbus-daemon dbus-bin libxtst-dev x11-utils
  fonts-crosextra-caladea fonts-liberation2
  libharfbuzz-dev fonts-dejavu-core
  clang-14 libclang-rt-14-dev llvm-14
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${missing[@]}"
