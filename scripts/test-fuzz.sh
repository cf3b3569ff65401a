#!/bin/sh
# Builds the libFuzzer targets (preset fuzz, build/fuzz) and runs each one on
# its seed corpus for a bounded time. Fails when a target finds a crash, a
# leak, a time-out or a broken invariant; the input that did it is kept in
# build/fuzz/artifacts/. fuzz/README.md tells how to run them longer.
#   scripts/test-fuzz.sh [SECONDS [TARGET...]]   each target (default all) for SECONDS (default 55)
#   scripts/test-fuzz.sh --build-only            the build alone
#   scripts/test-fuzz.sh --no-build SECONDS TARGET...   runs targets already built
set -eu
cd "$(dirname "$0")/.."
build=yes run=yes
case ${1:-} in
  --build-only) run=no ;;
  --no-build) build=no; shift ;;
esac
seconds=${1:-55}
[ $# -eq 0 ] || shift
targets=${*:-hostile_units fleet_file report_descriptor modified_utf8 q1_reply}

if [ "$build" = yes ]; then
  # clang and libFuzzer's runtime (libclang-rt-14-dev) come with the build's packages.
  scripts/install-deps.sh build
  cmake --preset fuzz
  cmake --build --preset fuzz --target fuzz_targets -j "${JOBS:-$(nproc)}"
fi
[ "$run" = yes ] || exit 0

# New inputs a run finds go to a scratch folder, not into the seeds.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
artifacts=build/fuzz/artifacts
mkdir -p "$artifacts"

failed=""
for target in $targets; do
  case $target in
    hostile_units) max_len=16384 ;;
    fleet_file) max_len=8192 ;;
    *) max_len=4096 ;;
  esac
  echo "== $target: $seconds s"
  mkdir -p "$scratch/$target"
  if ! build/fuzz/fuzz/${target}_fuzz "$scratch/$target" "fuzz/corpus/$target" \
      -max_total_time="$seconds" -max_len="$max_len" -timeout=20 -rss_limit_mb=2048 \
      -artifact_prefix="$artifacts/${target}-" -print_final_stats=1 >"$scratch/$target.log" 2>&1; then
    failed="$failed $target"
    tail -n 60 "$scratch/$target.log"
  fi
  grep -E "^stat::(number_of_executed_units|average_exec_per_sec)|DONE" "$scratch/$target.log" || true
done

if [ -n "$failed" ]; then
  echo "FAIL: fuzz targets that found a problem:$failed (inputs in $artifacts)"
  exit 1
fi
echo "== every fuzz target ran clean"
