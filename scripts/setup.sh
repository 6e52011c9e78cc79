#!/usr/bin/env bash
# Installs the Debian packages that the named steps need, and nothing else.
# Safe to run again: what is installed already is left alone.
#
#   setup.sh [STEP...]    STEP: build (default), run, test, bench
#
#   build  compile the command and the window and make the Debian package
#   run    build, and what the window wants at run time (fonts, Qt's
#          translations)
#   test   build and run, and what the tests use (GoogleTest, Xvfb, lintian,
#          appstream, clang for the sanitizer and fuzz builds, clang-format and
#          clang-tidy for the checks of the sources, graphviz and zip, ...);
#          a test whose tool is missing passes over its check, so the tool
#          belongs here or the check never runs in CI
#   bench  build, and the peers the benchmark compares with (zstd, ffmpeg,
#          img2webp, apngasm, cjxl)
set -euo pipefail

build_packages=(
  build-essential cmake ninja-build pkg-config git gettext
  zlib1g-dev libpng-dev libjpeg62-turbo-dev
  libcli11-dev nlohmann-json3-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev libxcb1-dev
  libhwy-dev libtbb-dev libzip-dev
  libjxl-dev libwebp-dev libdeflate-dev libxxhash-dev
  dpkg-dev file
  python3-dev pybind11-dev python3-numpy
)
run_packages=(fonts-ipafont-gothic qt6-translations-l10n)
test_packages=(
  googletest libgtest-dev libgmock-dev libssl-dev
  desktop-file-utils appstream shared-mime-info lintian
  xvfb xauth
  clang libclang-rt-14-dev llvm clang-format clang-tidy
  python3-pil imagemagick graphviz zip
  groff-base man-db bash-completion zsh
  locales
)
bench_packages=(zstd webp ffmpeg apngasm libjxl-tools zip unzip)

steps=("$@")
((${#steps[@]} > 0)) || steps=(build)
packages=("${build_packages[@]}")
for step in "${steps[@]}"; do
  case $step in
    build) ;;
    run) packages+=("${run_packages[@]}") ;;
    test) packages+=("${run_packages[@]}" "${test_packages[@]}") ;;
    bench) packages+=("${bench_packages[@]}") ;;
    *)
      echo "setup.sh: unknown step '$step' (build, run, test or bench)" >&2
      exit 2
      ;;
  esac
done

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
