#!/usr/bin/env bash
# Installs what is missing, builds and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build_dir"
if [[ -x "$build_dir/app/vorel-manager" ]]; then
  exec "$build_dir/app/vorel-manager" "$@"
fi
exec "$build_dir/cli/vorel" --help
