#!/usr/bin/env bash
# Installs what the build needs on a Debian machine (when missing) and builds.
# Usage: tools/setup.sh BUILD_DIR [cmake options...]
set -euo pipefail
packages=(g++ cmake make pkg-config libgtest-dev libgmock-dev libcli11-dev hfsutils parted qt6-base-dev xvfb xauth libfuse3-dev fuse3 attr)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
build="$1"; shift
cmake -S "$(dirname "$0")/.." -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
