#!/bin/sh
# The Linux build on a real kernel HID stack: boots Debian's cloud kernel in
# QEMU (TCG) with a small initramfs, where the library's hidraw platform is
# tested against virtual units made through uhid. The result is read from the
# guest's console; QEMU's own exit status says nothing about the tests.
#   scripts/test-kernel.sh [BUILD_DIR]    (default build/dev, already configured)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build/dev}
work=build/kernel-test
boot_limit=240

cmake --build "$build" --target hidups_guest_tests uhid-units -j 2
kernel_root=$(tests/kernel/fetch-kernel.sh build/kernel-cache)
mkdir -p "$work"
tests/kernel/make-initramfs.sh "$kernel_root" "$build" "$work/initramfs.cpio.gz"

echo "== booting $(basename "$kernel_root") under TCG"
status=0
timeout "$boot_limit" qemu-system-x86_64 -accel tcg -machine pc -m 512M -nographic -no-reboot -nic none \
  -kernel "$kernel_root"/boot/vmlinuz-* -initrd "$work/initramfs.cpio.gz" \
  -append "console=ttyS0 panic=-1 quiet" </dev/null >"$work/console.log" 2>&1 || status=$?
# Firmware and kernel write terminal controls onto the console; drop them with the CRs.
sed -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' -e 's/\x1b[A-Za-z]//g' -e 's/\r$//' "$work/console.log" >"$work/console.txt"
if [ "$status" -eq 124 ]; then
  echo "test-kernel: the guest did not power off within ${boot_limit}s" >&2
fi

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
