#!/usr/bin/env bash
# Runs the checks of .clang-tidy over the core's sources, as CI does; any
# finding fails. Takes a build folder configured by CMake (it writes the
# compile_commands.json the checks read), build/ by default.
#
#   tidy.sh [BUILD_DIR] [FILE...]    FILE: only these sources
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
shift || true
if [[ ! -f "$build_dir/compile_commands.json" ]]; then
  echo "tidy.sh: no $build_dir/compile_commands.json; configure with cmake first" >&2
  exit 2
fi
if (($# > 0)); then
  files=("$@")
else
  mapfile -t files < <(git ls-files -- 'common/*.cpp' 'definition/*.cpp' 'raster/*.cpp' \
    'decoder/*.cpp' 'encoder/*.cpp' 'commands/*.cpp' | grep -v '_test\.cpp$')
fi
# The compiler's own warnings are the build's business (gcc, -Werror); here
# they stay warnings, and only the checks' findings fail.
run-clang-tidy -p "$build_dir" -j "$(nproc)" -quiet -extra-arg=-Wno-error "${files[@]}" \
  > "$build_dir/tidy.log" 2>&1 || {
  sed 's/\x1b\[[0-9;]*m//g' "$build_dir/tidy.log" | grep -E "error:" >&2 || true
  echo "error: clang-tidy found the above (the whole output is $build_dir/tidy.log)" >&2
  exit 1
}
