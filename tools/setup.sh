#!/usr/bin/env bash
# Installs what the build needs on a Debian machine (when missing) and builds.
# Usage: tools/setup.sh BUILD_DIR [cmake options...]
set -euo pipefail
packages=(g++ cmake make pkg-config lld libgtest-dev libgmock-dev libcli11-dev hfsutils parted qt6-base-dev xvfb xauth libfuse3-dev fuse3 attr rsync)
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
# Quiet when the configure succeeds; its whole output when it fails.
if ! configure_output="$(cmake -S "$(dirname "$0")/.." -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" 2>&1)"; then
  printf '%s\n' "$configure_output" >&2
  echo "setup.sh: cmake could not configure $build" >&2
  exit 1
fi
cmake --build "$build" -j"$(nproc)"
