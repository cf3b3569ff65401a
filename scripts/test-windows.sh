#!/bin/sh
# The Windows DLLs' tests under wine, after their builds (presets win32 and
# win64): checks their export and import tables and version resources and
# runs the Windows test programs under wine, headless, in a wine prefix of
# each width's own that is removed afterwards, so both widths may run side
# by side. tests/wine-guest/run.sh then runs each DLL on wine's HID stack
# over uhid units in a QEMU guest.
#   scripts/test-windows.sh [32|64 ...]    (default both)
# JOBS (default: every core this process may run on) test programs run at once.
set -eu
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}

for bits in ${*:-32 64}; do
  case $bits in
    32) preset=win32 ;;
    64) preset=win64 ;;
    *) echo "test-windows: width 32 or 64, not $bits" >&2; exit 2 ;;
  esac
  [ -f "build/$preset/CMakeCache.txt" ] || { echo "test-windows: build/$preset is not built (cmake --preset $preset && cmake --build --preset $preset)" >&2; exit 2; }
  scratch=$(mktemp -d)
  export WINEPREFIX="$scratch/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY WAYLAND_DISPLAY
  # Every wine process of the prefix has ended before it goes.
  trap 'wineserver -k 2>/dev/null || true; wineserver -w 2>/dev/null || true; rm -rf "$scratch"' EXIT
  echo "== $preset: a fresh wine prefix"
  wineboot --init
  wineserver -w
  echo "== $preset: PE tables, tests under wine"
  ctest --preset "$preset" -j "$jobs" --output-on-failure
  wineserver -w
  rm -rf "$scratch"
  trap - EXIT
done
echo "== Windows DLLs: all tests passed"
