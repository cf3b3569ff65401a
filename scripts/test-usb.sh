#!/bin/sh
# The Linux build on a real kernel's USB HID stack: boots Debian's generic
# kernel in QEMU (TCG) with vhci-hcd, where usb-units plays the fleets' units
# as USB devices (usbcore, usbhid and hidraw between them and the library).
# There it runs the guest tests of scripts/test-kernel.sh on scenarios.fleet
# (the platform's, and the library's scenario table of
# tests/scenarios/library_scenarios.cpp), shapes.fleet and threaded.fleet, with
# the bridge shapes of shapes.fleet at low and full speed with and without an
# OUT endpoint, and the faults only a USB pipe shows (usb-faults.fleet). The
# guest is of the build's machine: x86-64 (build/dev) or aarch64
# (build/linux-aarch64). For an x86-64 build a second guest, on this
# machine's root, runs a real JVM there: the example monitor and the threaded
# JUnit test on the native library over USB units
# (tests/kernel/jvm_usb_guest.sh). The results are read from the consoles.
#   scripts/test-usb.sh [BUILD_DIR]    (default build/dev, already configured)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build/dev}
# One folder per build: the guests of two builds may boot side by side.
work=build/usb-test/$(basename "$build")

cmake --build "$build" --target hidups_guest_tests uhid-units usb-units -j 2
. tests/kernel/usb-guest.env
# Each first open of a USB unit's node waits 50 ms in usbhid: the guest's
# tests take some minutes under TCG, more on a loaded machine.
GUEST_BOOT_LIMIT=900 tests/kernel/boot-guest.sh "$build" hidups_guest_tests scenarios.fleet "$work/console.txt" \
  "$build/usb-units" tests/scenarios/shapes.fleet tests/kernel/threaded.fleet tests/scenarios/usb-faults.fleet || true
consoles=$work/console.txt

# Then a real JVM on the same kernel: the example monitor and the threaded
# JUnit test on the native library over USB units, in the guest that runs on
# this machine's root. That guest is x86-64 (ELF machine 003e), and so must
# the build be.
machine=$(od -An -tx2 -j18 -N2 "$build/usb-units" | tr -d ' ')
if [ "$machine" = 003e ]; then
  cmake --build "$build" --target hidups_native example_monitor java_tests -j 2
  java=$(sed -n 's/^Java_JAVA_EXECUTABLE:[A-Z]*=//p' "$build/CMakeCache.txt")
  junit=$(sed -n 's/^JUNIT_JAR:[A-Z]*=//p' "$build/CMakeCache.txt")
  source=$(pwd) built=$(cd "$build" && pwd)
  mkdir -p "$work/jvm"
  echo "\"$source/tests/kernel/jvm_usb_guest.sh\" \"$source\" \"$built\" \"$java\" \"$junit\"" >"$work/jvm/job.sh"
  GUEST_BOOT_LIMIT=600 tests/kernel/boot-guest.sh --host-root "$source/$work/jvm/job.sh" "$work/jvm/console.txt" || true
  consoles="$consoles $work/jvm/console.txt"
else
  echo "test-usb: no JVM guest for $build: the host-root guest is x86-64, the build's ELF machine is $machine"
fi

status=0
for console in $consoles; do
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
