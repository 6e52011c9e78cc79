#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  zlib1g-dev libpng-dev libjpeg62-turbo-dev
  googletest libgtest-dev libgmock-dev
  libcli11-dev nlohmann-json3-dev libssl-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  fonts-ipafont-gothic desktop-file-utils appstream
  xvfb xauth
  qt6-translations-l10n
  clang libclang-rt-14-dev llvm
  libhwy-dev libtbb-dev libzip-dev zip unzip
  libjxl-dev libwebp-dev libdeflate-dev
  python3-pil
  zstd webp ffmpeg apngasm libjxl-tools
  groff-base man-db bash-completion zsh dpkg-dev file
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

if [[ $(id -u) -eq 0 ]]; then
  sudo_cmd=()
else
  sudo_cmd=(sudo)
fi

export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
