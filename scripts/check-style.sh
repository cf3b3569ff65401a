#!/bin/sh
# Fails on an include that runs up a layer (check-layers.sh), on C++ that
# .clang-format would change, and on any clang-tidy finding
# (.clang-tidy) in the sources this machine's build compiles, as
# BUILD_DIR's compile_commands.json lists them. The Windows sources are
# compiled only by the cross builds, which warn as errors themselves.
#   scripts/check-style.sh [BUILD_DIR]    (default build/dev, already configured)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build/dev}
jobs=${JOBS:-$(nproc)}

scripts/check-layers.sh

echo "check-style: clang-format"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

echo "check-style: clang-tidy on $(basename "$build")"
# The project's own sources that this build compiles, each once. Each
# clang-tidy's own lines are filtered before they meet the others' in the
# log, so that its summary lines cannot be split by another's output.
noise='^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter|^$'
sed -n 's/^ *"file": "\(.*\)".*/\1/p' "$build/compile_commands.json" | sort -u |
  grep -E "^$(pwd)/(src|tools|tests)/" |
  NOISE=$noise xargs -P "$jobs" -n 2 sh -c 'clang-tidy -p "$0" --quiet "$@" 2>&1 | grep -v -E "$NOISE" || true' "$build" \
  >"$build/clang-tidy.log"
if [ -s "$build/clang-tidy.log" ]; then
  cat "$build/clang-tidy.log"
  echo "check-style: clang-tidy findings above" >&2
  exit 1
fi
echo "check-style: clean"
