#!/bin/sh
# Prepares the wine prefix of one width for the wine guest, on this machine,
# and caches it: a prefix made by the same recipe and wine is used again.
# Prints the prefix's folder.
#   tests/wine-guest/prepare-prefix.sh CACHE_DIR 32|64
# In the prefix, wine's SDL bus is off: wine 8.0 never starts its hidraw bus
# while it counts a missing SDL library as a started SDL bus. The hidraw bus
# then takes the units from the udev daemon the guest runs, which also tells
# it of units plugged in after wine started.
set -eu
cache=$1 bits=$2
case "$bits" in
  32) arch=win32 loader=/usr/lib/wine/wine ;;
  64) arch=win64 loader=/usr/lib/wine/wine64 ;;
  *) echo "prepare-prefix: width 32 or 64, not $bits" >&2; exit 2 ;;
esac
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
# Guests of one width on two stacks boot side by side: one prepares, the other waits.
exec 9>"$cache/.lock-$bits"
flock 9

# The recipe is this script; with wine's version it names the prefix.
key=$( (cat "$0"; "$loader" --version) | sha256sum | cut -c1-16)
prefix=$cache/wine$bits-$key
if [ ! -f "$prefix/.prepared" ]; then
  rm -rf "$cache/wine$bits-"*
  export WINEPREFIX="$prefix" WINEARCH="$arch" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY WAYLAND_DISPLAY
  # A wineserver of its own, ended before the prefix counts as prepared.
  "$loader" wineboot --init >&2
  bus='HKLM\System\CurrentControlSet\Services\winebus'
  "$loader" reg add "$bus" /v "Enable SDL" /t REG_DWORD /d 0 /f >&2
  wineserver -w
  touch "$prefix/.prepared"
fi
echo "$prefix"
