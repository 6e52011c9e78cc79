#!/usr/bin/env bash
# Installs what is missing, builds and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh run
build_dir=${BUILD_DIR:-build}
# The window and the command only: the tests and the benchmark want
# packages (GoogleTest, ...) that only `setup.sh test` installs.
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBUILD_TESTING=OFF -DVOREL_BUILD_BENCH=OFF
cmake --build "$build_dir"
if [[ -x "$build_dir/app/vorel-manager" ]]; then
  # Without a display Qt aborts on its platform plugin; say what to do instead.
  # A platform chosen by hand (QT_QPA_PLATFORM=offscreen, vnc, ...) needs none.
  if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
    vorel=$(realpath "$build_dir/cli/vorel")
    echo "No display found (neither DISPLAY nor WAYLAND_DISPLAY is set), so the window cannot open." >&2
    echo "Use the command instead: $vorel --help, or start the window under xvfb-run: xvfb-run $0" >&2
    exit 1
  fi
  exec "$build_dir/app/vorel-manager" "$@"
fi
exec "$build_dir/cli/vorel" --help
