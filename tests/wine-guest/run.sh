#!/bin/sh
# The Windows DLLs on a real kernel HID stack: boots the wine guest once (see
# tests/kernel/boot-guest.sh --host-root) and runs hidups_dll_guest_tests
# under wine32 with the 32-bit DLL and under wine64 with the 64-bit one, on
# the uhid units of tests/kernel/kernel.fleet. The prefixes are prepared on
# this machine first and cached in build/wine-prefixes. Prints each width's
# test lines and wall time; the console stays in build/wine-guest/console.txt.
#   tests/wine-guest/run.sh DEV_BUILD WIN32_BUILD WIN64_BUILD
# Run from the source folder, with all three built.
set -eu
dev=$(cd "$1" && pwd) win32=$(cd "$2" && pwd) win64=$(cd "$3" && pwd)
source=$(pwd)
work=$source/build/wine-guest
here=$source/tests/wine-guest
mkdir -p "$work"

prefix32=$("$here/prepare-prefix.sh" build/wine-prefixes 32)
prefix64=$("$here/prepare-prefix.sh" build/wine-prefixes 64)

# The job the guest runs, on this machine's root as the guest sees it.
# hidupsctl.exe (list, send) joins each width's programs once it exists.
fleet=$source/tests/kernel/kernel.fleet
cat >"$work/job.sh" <<JOB
"$here/guest-run.sh" "$dev/uhid-units" "$fleet" 32 "$prefix32" "$win32/hidups_dll_guest_tests.exe"
"$here/guest-run.sh" "$dev/uhid-units" "$fleet" 64 "$prefix64" "$win64/hidups_dll_guest_tests.exe"
JOB

GUEST_BOOT_LIMIT=900 tests/kernel/boot-guest.sh --host-root "$work/job.sh" "$work/console.txt" || true

grep -E '^\[(32|64)\] ((X?FAIL|PASS) |  .*:[0-9]+: |  .* ms$|[0-9]+ passed)|^wine-guest: ' "$work/console.txt" || true
status=0
for bits in 32 64; do
  summary=$(grep -E "^\[$bits\] [0-9]+ passed, [0-9]+ failed$" "$work/console.txt" | tail -n 1)
  took=$(grep -E "^wine-guest: $bits-bit programs took" "$work/console.txt" | tail -n 1)
  if [ -z "$summary" ]; then
    echo "wine-guest: no result from the $bits-bit run; console in $work/console.txt" >&2
    status=1
    continue
  fi
  echo "wine $bits-bit: ${summary#* } (${took#wine-guest: })"
  case "$summary" in
    *" 0 failed") ;;
    *) status=1 ;;
  esac
done
[ "$status" -eq 0 ] || tail -n 30 "$work/console.txt" >&2
exit "$status"
