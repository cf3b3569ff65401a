#!/bin/sh
# The Windows DLLs, from a fresh Debian 12 machine (as root): installs what is
# missing, cross-builds the 32- and 64-bit hidups.dll, checks their export and
# import tables, and runs the Windows test programs under wine, headless, in
# a wine prefix of their own that is removed afterwards. Then both DLLs
# exchange reports with uhid units through wine's HID stack on a real kernel,
# in QEMU (tests/wine-guest/run.sh).
set -eu
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}

scripts/install-deps.sh

scratch=$(mktemp -d)
export WINEPREFIX="$scratch/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
finish() {
  status=$?
  wineserver -k 2>/dev/null || true
  rm -rf "$scratch"
  exit "$status"
}
trap finish EXIT

echo "== a fresh wine prefix"
wineboot --init
wineserver -w

for preset in win32 win64; do
  echo "== $preset: build, PE tables, tests under wine"
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset"
done

# Every wine process has ended before the prefix goes.
wineserver -w

echo "== both DLLs on wine's HID stack over uhid units (QEMU)"
[ -f build/dev/CMakeCache.txt ] || cmake --preset dev
cmake --build build/dev --target uhid-units -j "$jobs"
tests/wine-guest/run.sh build/dev build/win32 build/win64
echo "== Windows DLLs: all tests passed"
