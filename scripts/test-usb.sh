#!/bin/sh
# The Linux build on a real kernel's USB HID stack: boots Debian's generic
# kernel in QEMU (TCG) with vhci-hcd, where usb-units plays the fleets' units
# as USB devices (usbcore, usbhid and hidraw between them and the library).
# There it runs the guest tests of scripts/test-kernel.sh on kernel.fleet
# (the platform's, and the library's scenario table of
# tests/kernel/guest_scenarios.cpp), shapes.fleet and threaded.fleet, with
# the bridge shapes of shapes.fleet at low and full speed with and without an
# OUT endpoint, and the faults only a USB pipe shows (usb-faults.fleet). A second guest, on this machine's root, runs a real
# JVM there: the example monitor and the threaded JUnit test on the native
# library over USB units (tests/kernel/jvm_usb_guest.sh). The results are
# read from the consoles.
#   scripts/test-usb.sh [BUILD_DIR]    (default build/dev, already configured)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build/dev}
work=build/usb-test

cmake --build "$build" --target hidups_guest_tests uhid-units usb-units hidups_native example_monitor java_tests -j 2
. tests/kernel/usb-guest.env
# Each first open of a USB unit's node waits 50 ms in usbhid: the guest's
# tests take some minutes under TCG, more on a loaded machine.
GUEST_BOOT_LIMIT=900 tests/kernel/boot-guest.sh "$build" hidups_guest_tests kernel.fleet "$work/console.txt" \
  "$build/usb-units" tests/kernel/shapes.fleet tests/kernel/threaded.fleet tests/kernel/usb-faults.fleet || true

# Then a real JVM on the same kernel: the example monitor on the native
# library over USB units, in the guest that runs on this machine's root.
java=$(sed -n 's/^Java_JAVA_EXECUTABLE:[A-Z]*=//p' "$build/CMakeCache.txt")
junit=$(sed -n 's/^JUNIT_JAR:[A-Z]*=//p' "$build/CMakeCache.txt")
source=$(pwd) built=$(cd "$build" && pwd)
mkdir -p "$work/jvm"
echo "\"$source/tests/kernel/jvm_usb_guest.sh\" \"$source\" \"$built\" \"$java\" \"$junit\"" >"$work/jvm/job.sh"
GUEST_BOOT_LIMIT=600 tests/kernel/boot-guest.sh --host-root "$source/$work/jvm/job.sh" "$work/jvm/console.txt" || true

status=0
for console in "$work/console.txt" "$work/jvm/console.txt"; do
  grep -E '^(PASS|FAIL) |^  .*:[0-9]+: |^    |^  [a-zA-Z].* took |guest: |^jvm-usb: ' "$console" || true
  summary=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$console" | tail -n 1 || true)
  if [ -z "$summary" ]; then
    echo "test-usb: the guest gave no result; console in $console" >&2
    tail -n 30 "$console" >&2
    status=1
    continue
  fi
  echo "usb: $summary ($console)"
  case "$summary" in
    *" 0 failed") ;;
    *) status=1 ;;
  esac
done
exit "$status"
