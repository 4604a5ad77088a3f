#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing the app need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  # build
  cmake g++ make pkg-config clang-format
  # the fuzz targets: clang with libFuzzer and the sanitizer runtimes
  clang libclang-rt-14-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libcurl4-openssl-dev libssl-dev libicu-dev libsodium-dev libbrotli-dev brotli
  nlohmann-json3-dev libzip-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # the end-to-end harness reads X, its damage events and the cursor
  libx11-dev libxdamage-dev libxfixes-dev
  # run; the demo's private session bus
  xdg-utils dbus-daemon
  # checks the installed desktop entry
  desktop-file-utils
  # test peers and the display for end-to-end tests
  minisign openssl curl python3 xvfb xauth openbox xdotool x11-apps imagemagick dbus-x11 zip
)

# One query for all of them: a query per package takes seconds on a busy machine.
declare -A installed=()
while read -r status package; do
  if [ "$status" = installed ]; then installed[$package]=1; fi
done < <(dpkg-query -W -f='${db:Status-Status} ${Package}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
