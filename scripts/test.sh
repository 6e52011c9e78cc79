#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
project_dir=$PWD
./scripts/setup.sh test
build_dir=${BUILD_DIR:-build}
werror=OFF
if [[ "${CI:-}" == "true" ]]; then werror=ON; fi
# The tests and the benchmark named on, as run.sh turns them off in the same
# build folder.
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOREL_WERROR=$werror \
  -DBUILD_TESTING=ON -DVOREL_BUILD_BENCH=ON
cmake --build "$build_dir"
cd "$build_dir"
ctest --output-on-failure -j "$(nproc)"

# CI goes on with the checks of .clang-tidy, the sanitizer build of the
# whole suite and a short fuzzing pass; each runs even when another fails,
# and any fails CI.
if [[ "${CI:-}" == "true" ]]; then
  status=0
  (cd "$project_dir" && ./scripts/tidy.sh "$build_dir") || status=1
  "$project_dir/scripts/sanitize.sh" || status=1
  "$project_dir/scripts/fuzz.sh" || status=1
  exit "$status"
fi
