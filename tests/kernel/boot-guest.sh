#!/bin/sh
# Boots the kernel guest once and leaves its console, cleaned of terminal
# controls, in CONSOLE_TXT. The guest runs /bin/PROGRAM with uhid-units and
# /etc/FLEET, then powers off.
#   tests/kernel/boot-guest.sh KERNEL_ROOT INITRAMFS PROGRAM FLEET CONSOLE_TXT
# Exits 124 when the guest did not power off in time.
set -eu
kernel_root=$1 initramfs=$2 program=$3 fleet=$4 console=$5
boot_limit=240

status=0
timeout "$boot_limit" qemu-system-x86_64 -accel tcg -machine pc -m 512M -nographic -no-reboot -nic none \
  -kernel "$kernel_root"/boot/vmlinuz-* -initrd "$initramfs" \
  -append "console=ttyS0 panic=-1 quiet hidups.run=$program hidups.fleet=$fleet" \
  </dev/null >"$console.raw" 2>&1 || status=$?
# Firmware and kernel write terminal controls onto the console; drop them with the CRs.
sed -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' -e 's/\x1b[A-Za-z]//g' -e 's/\r$//' "$console.raw" >"$console"
rm -f "$console.raw"
if [ "$status" -eq 124 ]; then
  echo "boot-guest: the guest did not power off within ${boot_limit}s" >&2
fi
exit "$status"
