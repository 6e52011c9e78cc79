#!/usr/bin/env bash
# Builds the whole project (core, command line, window, tests) with
# AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/ and runs
# every test there, the window tests included. Any report ends the test
# that made it, so any report fails this script.
#
#   ASAN_BUILD_DIR the build folder (default build-asan)
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh test
root=$PWD
build_dir=${ASAN_BUILD_DIR:-build-asan}

# Debug keeps assertions on; -O1 keeps the suite fast under the sanitizers.
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS=-O1 -DCMAKE_CXX_FLAGS=-O1 -DVOREL_SANITIZE=ON
cmake --build "$build_dir" -j "$(nproc)"

# No single allocation may pass 1 GiB: the largest picture is 768 MiB, so
# anything bigger is a size taken from a file without a check.
export ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1:max_allocation_size_mb=1024:allocator_may_return_null=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The sanitizers split their options at blanks and colons, so the path of a
# checkout with either in its name is quoted.
export LSAN_OPTIONS="suppressions=\"$root/scripts/lsan.supp\":print_suppressions=0"
export QT_QPA_PLATFORM=offscreen
cd "$build_dir"
ctest --output-on-failure -j "$(nproc)" --timeout 600
