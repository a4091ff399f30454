#!/usr/bin/env bash
# Installs what the program, its build and its tests need, from Debian's packages.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libboost1.81-dev libboost-context1.81-dev libboost-coroutine1.81-dev libboost-json1.81-dev
  libssl-dev libfmt-dev liblzf-dev libgtest-dev libgmock-dev
  libglib2.0-dev libgtk-3-dev libwebkit2gtk-4.1-dev
  osslsigncode openssl curl acl
  xvfb xauth xdotool x11-utils imagemagick librsvg2-bin weston
  fontconfig fonts-liberation
  chromium
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
command -v node >/dev/null 2>&1 || missing+=(nodejs npm)

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
