#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  libcurl4-openssl-dev nlohmann-json3-dev libsodium-dev libcpp-httplib-dev libstb-dev uuid-dev
  libgtest-dev libgmock-dev libbenchmark-dev libtinygltf-dev libsimdjson-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  libbullet-dev libsdl2-dev
  xvfb xdotool
  libfreetype-dev fonts-dejavu-core
  libosmesa6-dev
  espeak-ng ffmpeg
  python3 chromium
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
