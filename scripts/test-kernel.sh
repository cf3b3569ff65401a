#!/bin/sh
# The Linux build on a real kernel HID stack: boots Debian's kernel in QEMU
# (TCG) with a small initramfs, where the library's hidraw platform is tested
# against virtual units made through uhid. The guest is of the build's
# machine: x86-64 (build/dev) or aarch64 (build/linux-aarch64). The result is
# read from the guest's console; QEMU's own exit status says nothing about the
# tests. In the same boot, hidupsctl_guest.sh runs the native hidupsctl on
# its own units and checks the examples of docs/cli.md that come from it.
#   scripts/test-kernel.sh [BUILD_DIR]    (default build/dev, already configured)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build/dev}
# One folder per build: the guests of two builds may boot side by side.
work=build/kernel-test/$(basename "$build")

cmake --build "$build" --target hidups_guest_tests uhid-units hidupsctl hidupsctl-sim -j 2
HIDUPS_GUEST_THEN=hidupsctl_guest.sh:hidupsctl.fleet tests/kernel/boot-guest.sh "$build" hidups_guest_tests \
  scenarios.fleet "$work/console.txt" "$build/hidupsctl" "$build/hidupsctl-sim" tests/kernel/hidupsctl_guest.sh \
  tests/kernel/hidupsctl.fleet tests/kernel/threaded.fleet tests/scenarios/shapes.fleet tests/cli/docs_blocks.sh docs/cli.md || true
suites=2

# The guest's report: its test lines, the checks that failed, each suite's closing count.
grep -E '^(PASS|FAIL) |^  .*:[0-9]+: |^    |guest: ' "$work/console.txt" || true
summaries=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$work/console.txt" || true)
if [ "$(printf '%s' "$summaries" | grep -c .)" -ne "$suites" ]; then
  echo "test-kernel: not every suite in the guest gave its result; console in $work/console.txt" >&2
  tail -n 30 "$work/console.txt" >&2
  exit 1
fi
summary=$(printf '%s\n' "$summaries" | awk '{ p += $1; f += $3 } END { print p " passed, " f " failed" }')
echo "kernel: $summary"
case "$summary" in
  *" 0 failed") exit 0 ;;
  *) exit 1 ;;
esac
