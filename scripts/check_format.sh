#!/usr/bin/env bash
# Checks that every tracked C and C++ source is formatted as the root
# .clang-format says; with --fix, formats them in place instead.
#
#   check_format.sh [--fix]
set -euo pipefail
cd "$(dirname "$0")/.."
mode=(--dry-run -Werror)
if [[ "${1:-}" == "--fix" ]]; then mode=(-i); fi
# Test pictures and fuzz inputs are data, not sources.
mapfile -t files < <(git ls-files -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' |
  grep -v -E '^(tests/data|fuzz/corpus|fuzz/regressions)/')
if ! clang-format "${mode[@]}" "${files[@]}"; then
  echo "error: the files above are not formatted; run scripts/check_format.sh --fix" >&2
  exit 1
fi
