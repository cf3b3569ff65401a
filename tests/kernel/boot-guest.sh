#!/bin/sh
# Boots the kernel guest once and leaves its console, cleaned of terminal
# controls, in CONSOLE_TXT. Two kinds of guest:
#
#   tests/kernel/boot-guest.sh BUILD_DIR PROGRAM FLEET CONSOLE_TXT [EXTRA...]
#     Debian's kernel with an initramfs of BUILD_DIR's static programs and
#     each EXTRA (see make-initramfs.sh). The guest is of the machine the
#     build's programs are for (their ELF e_machine): x86-64 on QEMU's pc,
#     aarch64 on its virt board. It runs /bin/PROGRAM with uhid-units and
#     /etc/FLEET, then each PROGRAM:FLEET of HIDUPS_GUEST_THEN (words) the
#     same way, then powers off. GUEST_KERNEL=generic boots Debian's generic
#     kernel (which has USB) instead of the cloud one, GUEST_UNITS names the
#     unit player in /bin instead of uhid-units, and GUEST_APPEND adds to the
#     kernel's command line.
#
#   tests/kernel/boot-guest.sh --host-root JOB CONSOLE_TXT
#     Debian's generic x86-64 kernel, which mounts this machine's root
#     read-only over virtio-9p under a tmpfs overlay, chroots into it and runs
#     the shell script JOB (an absolute path) there, then powers off. For
#     programs that need a whole system, such as wine.
#
# Kernels are fetched into build/kernel-cache. Run from the source folder.
# Exits 124 when the guest did not power off in time.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
boot_limit=${GUEST_BOOT_LIMIT:-240}

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
if [ "$1" = --host-root ]; then
  job=$2 console=$3
  kernel_root=$("$here/fetch-kernel.sh" build/kernel-cache amd64 generic)
  # USB too (usb-guest.env's USB_MODULES), for jobs that play USB units.
  USB_MODULES=$(. "$here/usb-guest.env" && echo "$USB_MODULES")
  GUEST_MODULES="virtio_ring virtio virtio_pci_modern_dev virtio_pci_legacy_dev virtio_pci 9pnet 9pnet_virtio
    netfs fscache 9p overlay $USB_MODULES uhid" \
    "$here/make-initramfs.sh" "$kernel_root" - "$stage/initramfs.cpio.gz"
  # TCG only: KVM is not to be had here. With SMAP on, TCG faults the iretq
  # that wine returns to user mode with, and every wine process oopses.
  # GUEST_CPUS: the guest's processors, one host thread each. The wine runs
  # wait on their units far more than they compute: 2 do as well as 4.
  qemu="qemu-system-x86_64 -machine pc -accel tcg,thread=multi -cpu max,-smap -smp ${GUEST_CPUS:-2} -m 2G
    -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap"
  console_device=ttyS0
  append="hidups.job=$job"
else
  build=$1 program=$2 fleet=$3 console=$4
  shift 4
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
  kernel_root=$("$here/fetch-kernel.sh" build/kernel-cache "$arch" ${GUEST_KERNEL:-})
  "$here/make-initramfs.sh" "$kernel_root" "$build" "$stage/initramfs.cpio.gz" "$@"
  qemu="$qemu -accel tcg -m 512M"
  append="hidups.run=$program hidups.fleet=$fleet hidups.units=${GUEST_UNITS:-uhid-units} ${GUEST_APPEND:-}"
  for suite in ${HIDUPS_GUEST_THEN:-}; do append="$append hidups.then=$suite"; done
fi
echo "boot-guest: $(basename "$kernel_root") under TCG" >&2

mkdir -p "$(dirname "$console")"
status=0
# shellcheck disable=SC2086 # qemu is the program and its machine options
timeout "$boot_limit" $qemu -nographic -no-reboot -nic none \
  -kernel "$kernel_root"/boot/vmlinuz-* -initrd "$stage/initramfs.cpio.gz" \
  -append "console=$console_device panic=-1 quiet $append" \
  </dev/null >"$console.raw" 2>&1 || status=$?
# Firmware and kernel write terminal controls onto the console; drop them with the CRs.
sed -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' -e 's/\x1b[A-Za-z]//g' -e 's/\r$//' "$console.raw" >"$console"
rm -f "$console.raw"
if [ "$status" -eq 124 ]; then
  echo "boot-guest: the guest did not power off within ${boot_limit}s" >&2
fi
exit "$status"
