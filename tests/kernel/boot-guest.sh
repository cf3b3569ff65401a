#!/bin/sh
# Boots the kernel guest once and leaves its console, cleaned of terminal
# controls, in CONSOLE_TXT. Fetches the kernel (cached in build/kernel-cache)
# and builds the initramfs from BUILD_DIR's static programs and each EXTRA
# (see make-initramfs.sh). The guest runs /bin/PROGRAM with uhid-units and
# /etc/FLEET, then each PROGRAM:FLEET of HIDUPS_GUEST_THEN (words) the same
# way, then powers off.
#   tests/kernel/boot-guest.sh BUILD_DIR PROGRAM FLEET CONSOLE_TXT [EXTRA...]
# Run from the source folder. Exits 124 when the guest did not power off in time.
set -eu
build=$1 program=$2 fleet=$3 console=$4
shift 4
here=$(cd "$(dirname "$0")" && pwd)
boot_limit=240

# The guest is of the machine the build's programs are for (their ELF
# e_machine): x86-64 on QEMU's pc, aarch64 on its virt board.
machine=$(od -An -tx2 -j18 -N2 "$build/$program" | tr -d ' ')
case $machine in
  003e)
    arch=amd64
    qemu="qemu-system-x86_64 -machine pc"
    console_device=ttyS0
    ;;
  00b7)
    arch=arm64
    qemu="qemu-system-aarch64 -machine virt -cpu max"
    console_device=ttyAMA0
    ;;
  *)
    echo "boot-guest: no guest for the ELF machine $machine of $build/$program" >&2
    exit 1
    ;;
esac

kernel_root=$("$here/fetch-kernel.sh" build/kernel-cache "$arch")
then=
for suite in ${HIDUPS_GUEST_THEN:-}; do then="$then hidups.then=$suite"; done
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
"$here/make-initramfs.sh" "$kernel_root" "$build" "$stage/initramfs.cpio.gz" "$@"
echo "boot-guest: $(basename "$kernel_root") under TCG" >&2

mkdir -p "$(dirname "$console")"
status=0
# shellcheck disable=SC2086 # qemu is the program and its machine options
timeout "$boot_limit" $qemu -accel tcg -m 512M -nographic -no-reboot -nic none \
  -kernel "$kernel_root"/boot/vmlinuz-* -initrd "$stage/initramfs.cpio.gz" \
  -append "console=$console_device panic=-1 quiet hidups.run=$program hidups.fleet=$fleet$then" \
  </dev/null >"$console.raw" 2>&1 || status=$?
# Firmware and kernel write terminal controls onto the console; drop them with the CRs.
sed -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' -e 's/\x1b[A-Za-z]//g' -e 's/\r$//' "$console.raw" >"$console"
rm -f "$console.raw"
if [ "$status" -eq 124 ]; then
  echo "boot-guest: the guest did not power off within ${boot_limit}s" >&2
fi
exit "$status"
