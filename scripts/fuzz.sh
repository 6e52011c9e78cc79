#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and fuzzes each of
# them for a bounded time, all at once. Exits non-zero on any finding (a
# crash, a sanitizer report, a leak, a timeout or an out-of-memory); the
# inputs that caused them are kept in build-fuzz/findings/<target>/ until
# the next run.
#
#   FUZZ_SECONDS   seconds per target (default 12)
#   FUZZ_TARGETS   the targets to run (default all)
#   FUZZ_BUILD_DIR the build folder (default build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh test
root=$PWD
build_dir=$(realpath -m "${FUZZ_BUILD_DIR:-build-fuzz}")
seconds=${FUZZ_SECONDS:-12}
read -r -a targets <<< "${FUZZ_TARGETS:-read_definition bmp png png_paths jpeg jxl webp decode archive forest_text archive_set}"

# Debug keeps assertions on; -O1 keeps the targets fast enough to fuzz.
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS=-O1 -DCMAKE_CXX_FLAGS=-O1 -DVOREL_FUZZ=ON -DVOREL_BUILD_APP=OFF
cmake --build "$build_dir" -j "$(nproc)" --target "${targets[@]/%/_fuzzer}"

findings=$build_dir/findings
rm -rf "$build_dir/tmp" "$build_dir/logs" "$findings"
mkdir -p "$build_dir/tmp" "$build_dir/logs"
# The decode target makes its folders under TMPDIR; a crash leaves them here.
export TMPDIR=$build_dir/tmp
export ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:strict_init_order=1:quarantine_size_mb=64
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

declare -A pids
for t in "${targets[@]}"; do
  mkdir -p "$findings/$t" "$build_dir/corpus/$t"
  dict=()
  case $t in
    read_definition | decode | forest_text) dict=(-dict="$root/fuzz/vrldef.dict") ;;
    png | png_paths) dict=(-dict="$root/fuzz/png.dict") ;;
    archive | archive_set) dict=(-dict="$root/fuzz/zip.dict") ;;
  esac
  # Depth matters to the targets that read a definition's routes: a route
  # as deep as its definition is long needs inputs far larger than
  # libFuzzer's default (the largest seed, at least 4 KiB). An archive
  # deflates its definition, so a deep route takes fewer bytes there.
  len=()
  case $t in
    read_definition | forest_text) len=(-max_len=1048576) ;;
    archive_set) len=(-max_len=262144) ;;
  esac
  # Further seed folders a target names in targets.cmake (VOREL_FUZZ_SEEDS_t).
  # A target without findings yet has no regressions folder (git keeps no
  # empty folder), and libFuzzer stops at a folder that is not there.
  seeds=()
  for folder in fuzz/corpus/$t fuzz/regressions/$t \
    $(sed -n "s/^set(VOREL_FUZZ_SEEDS_$t \(.*\))$/\1/p" fuzz/targets.cmake); do
    if [[ -d "$root/$folder" ]]; then seeds+=("$root/$folder"); fi
  done
  # New inputs go to the first folder, in the build, so the seeds in the
  # source tree stay as they are. The readers may allocate up to the
  # 768 MiB picture bound, hence the memory limits.
  # The log ends with the target's CPU seconds (user and system), which the
  # summary reports beside its runs: the machine may be shared. A log may
  # hold binary bytes a library prints, hence grep -a.
  (
    TIMEFORMAT="cpu: %U s user, %S s system, %R s wall"
    time "$build_dir/fuzz/${t}_fuzzer" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=3072 -malloc_limit_mb=1024 -print_final_stats=1 \
      -artifact_prefix="$findings/$t/" "${dict[@]}" "${len[@]}" \
      "$build_dir/corpus/$t" "${seeds[@]}"
  ) > "$build_dir/logs/$t.log" 2>&1 &
  pids[$t]=$!
done

failed=()
for t in "${targets[@]}"; do
  if wait "${pids[$t]}"; then
    runs=$(grep -a -o 'stat::number_of_executed_units: [0-9]*' "$build_dir/logs/$t.log" | grep -o '[0-9]*$' || true)
    cpu=$(grep -a -o '^cpu: .*' "$build_dir/logs/$t.log" | tail -n 1 || true)
    echo "fuzz $t: ${runs:-?} runs in ${seconds}s (${cpu:-cpu: ?}), no findings"
  else
    failed+=("$t")
    echo "fuzz $t: FINDING (log: $build_dir/logs/$t.log)"
    tail -n 60 "$build_dir/logs/$t.log"
  fi
done

if ((${#failed[@]} > 0)); then
  echo
  echo "Findings in ${failed[*]}; the inputs are in $findings/<target>/:"
  ls -l "${failed[@]/#/$findings/}"
  echo "Minimise one with <target>_fuzzer -minimize_crash=1 -runs=20000 FILE, then keep it"
  echo "under fuzz/regressions/<target>/ so that every build replays it."
  exit 1
fi
echo "fuzzing found nothing; crash inputs would have gone to $findings/"
