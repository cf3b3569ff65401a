#!/bin/sh
# A Windows build on a real kernel HID stack: boots the wine guest once (see
# tests/kernel/boot-guest.sh --host-root) and runs in it, under wine32 for the
# 32-bit build or wine64 for the 64-bit one, on units played by uhid-units
# (STACK uhid, the default) or as USB devices on vhci-hcd by usb-units
# (STACK usb, so that usbcore and usbhid stand under wine's HID bus too):
#   - hidups_dll_guest_tests, the library's scenarios through hidups.dll, on
#     the units of tests/scenarios/scenarios.fleet;
#   - on USB, the same program on tests/scenarios/usb-faults.fleet (the faults
#     only a USB pipe shows) and on the real bridges' shapes of
#     tests/scenarios/shapes.fleet, each unit in one of the USB shapes;
#   - hidupsctl.exe's list and send on scenarios.fleet's units (hidupsctl-checks.sh), as
#     hidupsctl-verified.exe: the same program under the Win32 verifier;
#   - hidups_platform_scenarios, the platform scenarios on the Windows
#     platform, on tests/differential/platform.fleet, compared with the
#     simulator's run (tests/differential/compare.sh).
# The prefix is prepared on this machine first and cached in
# build/wine-prefixes. Prints each run's result and wall time; the console
# stays in build/wine-guest/BITS/console.txt (usb-BITS on USB). One guest per
# width and stack, so they may boot side by side.
#   tests/wine-guest/run.sh DEV_BUILD WIN_BUILD 32|64 [uhid|usb]
# Run from the source folder, with both built.
set -eu
dev=$(cd "$1" && pwd) win=$(cd "$2" && pwd) bits=$3 stack=${4:-uhid}
case $bits in
  32 | 64) ;;
  *) echo "wine-guest: width 32 or 64, not $bits" >&2; exit 2 ;;
esac
source=$(pwd)
case $stack in
  uhid) work=$source/build/wine-guest/$bits ;;
  usb) work=$source/build/wine-guest/usb-$bits ;;
  *) echo "wine-guest: units on uhid or usb, not $stack" >&2; exit 2 ;;
esac
here=$source/tests/wine-guest
differential=$source/tests/differential
mkdir -p "$work"

prefix=$("$here/prepare-prefix.sh" build/wine-prefixes "$bits")

# The job the guest runs, on this machine's root as the guest sees it. Each
# run is tagged: the width, f for the USB faults, s for the bridges' shapes
# on USB, c for hidupsctl.exe, p for the platform scenarios.
units=$dev/$stack-units
fleet=$source/tests/scenarios/scenarios.fleet
runs="$bits c$bits"
usb_runs=""
if [ "$stack" = usb ]; then
  # The bridges' shapes, each unit in one of the USB shapes, every shape taken.
  "$dev/hidups_guest_tests" --mixed-shapes tests/scenarios/shapes.fleet "$work/usb-shapes.fleet"
  runs="$runs f$bits s$bits"
  usb_runs="GUEST_TAG=f$bits \"$here/guest-run.sh\" \"$units\" \"$source/tests/scenarios/usb-faults.fleet\" $bits \"$prefix\" \"$win/hidups_dll_guest_tests.exe\"
GUEST_TAG=s$bits \"$here/guest-run.sh\" \"$units\" \"$work/usb-shapes.fleet\" $bits \"$prefix\" \"$win/hidups_dll_guest_tests.exe\""
fi
cat >"$work/job.sh" <<JOB
"$here/guest-run.sh" "$units" "$fleet" $bits "$prefix" "$win/hidups_dll_guest_tests.exe"
$usb_runs
GUEST_TAG=c$bits HIDUPSCTL="$win/hidupsctl-verified.exe" "$here/guest-run.sh" "$units" "$fleet" $bits "$prefix" "$here/hidupsctl-checks.sh"
GUEST_TAG=p$bits "$here/guest-run.sh" "$units" "$differential/platform.fleet" $bits "$prefix" "$win/hidups_platform_scenarios.exe"
JOB

# The USB guest's programs took 8 minutes on a loaded machine at half speed.
GUEST_BOOT_LIMIT=1800 tests/kernel/boot-guest.sh --host-root "$work/job.sh" "$work/console.txt" || true

grep -E '^\[[cfs]?'$bits'\] ((FAIL|PASS) |  .*:[0-9]+: |    |  [a-zA-Z].* took |[0-9]+ passed)|^wine-guest: ' "$work/console.txt" || true
status=0
silent=no
for tag in $runs; do
  summary=$(grep -E "^\[$tag\] [0-9]+ passed, [0-9]+ failed$" "$work/console.txt" | tail -n 1)
  took=$(grep -E "^wine-guest: $tag programs took" "$work/console.txt" | tail -n 1)
  if [ -z "$summary" ]; then
    echo "wine-guest: no result from the run $tag; console in $work/console.txt" >&2
    status=1 silent=yes
    continue
  fi
  echo "wine $stack $tag: ${summary#* } (${took#wine-guest: })"
  case "$summary" in
    *" 0 failed") ;;
    *) status=1 ;;
  esac
done
# The platform scenarios: the step lines against the simulator's, allowing
# only the differences docs/test-units.md lists.
sed -n "s/^\[p$bits\] \([a-z][a-z0-9-]* [^:]*: .*\)$/\1/p" "$work/console.txt" >"$work/platform.txt"
echo "== wine $bits-bit platform scenarios on $stack units against the simulator ($(grep -E "^wine-guest: p$bits programs took" "$work/console.txt" | tail -n 1 | sed 's/^wine-guest: //'))"
"$differential/compare.sh" "$differential/platform.expected" "$work/platform.txt" "$source/docs/test-units.md" ||
  status=1
# Last, where the caller's tail of this log shows them: what failed, or, when
# a run gave no result, how the console ended.
if [ "$silent" = yes ]; then
  tail -n 30 "$work/console.txt" >&2
elif [ "$status" -ne 0 ]; then
  echo "== what failed (console in $work/console.txt)"
  grep -E '^\[[cfsp]?'$bits'\] (FAIL |  .*:[0-9]+: |    |  no slot )' "$work/console.txt" | tail -n 30 || true
fi
exit "$status"
