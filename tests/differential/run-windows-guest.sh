#!/bin/sh
# The platform scenarios on the Windows platform in the Windows guest: boots
# the wine guest once (tests/kernel/boot-guest.sh --host-root), in which
# tests/wine-guest/guest-run.sh plays tests/differential/platform.fleet with
# uhid-units and runs hidups_platform_scenarios.exe under wine32 and wine64;
# then compares each width's lines with tests/differential/platform.expected,
# the simulator's, allowing only the differences docs/simulation.md lists.
#   tests/differential/run-windows-guest.sh DEV_BUILD WIN32_BUILD WIN64_BUILD
# Run from the source folder, with all three built. The guest's scripts come
# from GUEST_TREE (default: this tree). Each width's lines stay in
# build/platform-guest/wineBITS.txt, the console in build/platform-guest/console.txt.
set -eu
dev=$(cd "$1" && pwd) win32=$(cd "$2" && pwd) win64=$(cd "$3" && pwd)
source=$(pwd)
guest=$(cd "${GUEST_TREE:-$source}" && pwd)
work=$source/build/platform-guest
here=$source/tests/differential
mkdir -p "$work"
if ! grep -q -- --host-root "$guest/tests/kernel/boot-guest.sh" 2>/dev/null; then
  echo "run-windows-guest: $guest has no wine guest (tests/kernel/boot-guest.sh --host-root); set GUEST_TREE" >&2
  exit 2
fi

prefix32=$("$guest/tests/wine-guest/prepare-prefix.sh" build/wine-prefixes 32)
prefix64=$("$guest/tests/wine-guest/prepare-prefix.sh" build/wine-prefixes 64)
fleet=$here/platform.fleet
cat >"$work/job.sh" <<JOB
"$guest/tests/wine-guest/guest-run.sh" "$dev/uhid-units" "$fleet" 32 "$prefix32" "$win32/hidups_platform_scenarios.exe"
"$guest/tests/wine-guest/guest-run.sh" "$dev/uhid-units" "$fleet" 64 "$prefix64" "$win64/hidups_platform_scenarios.exe"
JOB

GUEST_BOOT_LIMIT=${GUEST_BOOT_LIMIT:-900} "$guest/tests/kernel/boot-guest.sh" --host-root "$work/job.sh" \
  "$work/console.txt" || true

status=0
for bits in 32 64; do
  sed -n "s/^\[$bits\] \([a-z][a-z0-9-]* [^:]*: .*\)$/\1/p" "$work/console.txt" >"$work/wine$bits.txt"
  grep -E "^wine-guest: $bits-bit" "$work/console.txt" || true
  echo "== wine $bits-bit against the simulator"
  "$here/compare.sh" "$here/platform.expected" "$work/wine$bits.txt" "$source/docs/simulation.md" || status=1
done
exit "$status"
