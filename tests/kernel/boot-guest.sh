#!/bin/sh
# Boots the kernel guest once and leaves its console, cleaned of terminal
# controls, in CONSOLE_TXT. Fetches the kernel (cached in build/kernel-cache)
# and builds the initramfs from BUILD_DIR's static programs and each EXTRA
# (see make-initramfs.sh). The guest runs /bin/PROGRAM with uhid-units and
# /etc/FLEET, then powers off.
#   tests/kernel/boot-guest.sh BUILD_DIR PROGRAM FLEET CONSOLE_TXT [EXTRA...]
# Run from the source folder. Exits 124 when the guest did not power off in time.
set -eu
build=$1 program=$2 fleet=$3 console=$4
shift 4
here=$(cd "$(dirname "$0")" && pwd)
boot_limit=240

kernel_root=$("$here/fetch-kernel.sh" build/kernel-cache)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
"$here/make-initramfs.sh" "$kernel_root" "$build" "$stage/initramfs.cpio.gz" "$@"
echo "boot-guest: $(basename "$kernel_root") under TCG" >&2

mkdir -p "$(dirname "$console")"
status=0
timeout "$boot_limit" qemu-system-x86_64 -accel tcg -machine pc -m 512M -nographic -no-reboot -nic none \
  -kernel "$kernel_root"/boot/vmlinuz-* -initrd "$stage/initramfs.cpio.gz" \
  -append "console=ttyS0 panic=-1 quiet hidups.run=$program hidups.fleet=$fleet" \
  </dev/null >"$console.raw" 2>&1 || status=$?
# Firmware and kernel write terminal controls onto the console; drop them with the CRs.
sed -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' -e 's/\x1b[A-Za-z]//g' -e 's/\r$//' "$console.raw" >"$console"
rm -f "$console.raw"
if [ "$status" -eq 124 ]; then
  echo "boot-guest: the guest did not power off within ${boot_limit}s" >&2
fi
exit "$status"
