#!/bin/sh
# The Linux build on a real kernel HID stack: boots Debian's kernel in QEMU
# (TCG) with a small initramfs, where the library's hidraw platform is tested
# against virtual units made through uhid. The guest is of the build's
# machine: x86-64 (build/dev) or aarch64 (build/linux-aarch64). The result is
# read from the guest's console; QEMU's own exit status says nothing about the
# tests.
#   scripts/test-kernel.sh [BUILD_DIR]    (default build/dev, already configured)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build/dev}
work=build/kernel-test

cmake --build "$build" --target hidups_guest_tests uhid-units -j 2
tests/kernel/boot-guest.sh "$build" hidups_guest_tests kernel.fleet "$work/console.txt" tests/kernel/threaded.fleet tests/kernel/shapes.fleet || true

# The guest's report: its test lines, the checks that failed, its closing count.
grep -E '^(PASS|FAIL) |^  .*:[0-9]+: |guest: ' "$work/console.txt" || true
summary=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$work/console.txt" | tail -n 1)
if [ -z "$summary" ]; then
  echo "test-kernel: no result from the guest; console in $work/console.txt" >&2
  tail -n 30 "$work/console.txt" >&2
  exit 1
fi
echo "kernel: $summary"
case "$summary" in
  *" 0 failed") exit 0 ;;
  *) exit 1 ;;
esac
