#!/bin/sh
# The Linux build on a real kernel's USB HID stack: boots Debian's generic
# kernel in QEMU (TCG) with vhci-hcd, where usb-units plays the fleets' units
# as USB devices (usbcore, usbhid and hidraw between them and the library).
# There it runs the guest tests of scripts/test-kernel.sh on kernel.fleet
# (the platform's, and the library's scenario table of
# tests/kernel/guest_scenarios.cpp) and shapes.fleet, all but the threaded
# run, then the bridge shapes of shapes.fleet at low and full speed with and
# without an OUT endpoint, and the faults only a USB pipe shows
# (usb-faults.fleet). The result is read from the guest's console.
#   scripts/test-usb.sh [BUILD_DIR]    (default build/dev, already configured)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build/dev}
work=build/usb-test

cmake --build "$build" --target hidups_guest_tests uhid-units usb-units -j 2
. tests/kernel/usb-guest.env
tests/kernel/boot-guest.sh "$build" hidups_guest_tests kernel.fleet "$work/console.txt" \
  "$build/usb-units" tests/kernel/shapes.fleet tests/kernel/usb-faults.fleet || true

grep -E '^(PASS|FAIL) |^  .*:[0-9]+: |^    |^  [a-zA-Z].* took |guest: ' "$work/console.txt" || true
summary=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$work/console.txt" | tail -n 1 || true)
if [ -z "$summary" ]; then
  echo "test-usb: the guest gave no result; console in $work/console.txt" >&2
  tail -n 30 "$work/console.txt" >&2
  exit 1
fi
echo "usb: $summary"
case "$summary" in
  *" 0 failed") exit 0 ;;
  *) exit 1 ;;
esac
