#!/bin/sh
# Builds the guest's initramfs: static busybox, the kernel's modules (hid,
# hid-generic and uhid unless GUEST_MODULES names others, in load order),
# the init script, the static test programs and the fleet.
#   tests/kernel/make-initramfs.sh KERNEL_ROOT PROGRAM_DIR OUTPUT [EXTRA...]
# KERNEL_ROOT is what fetch-kernel.sh printed; PROGRAM_DIR holds the built
# hidups_guest_tests and uhid-units, or is - for a guest that runs its
# programs from the build machine's root. Each EXTRA is another static
# program or script (put in /bin) or a data file (*.fleet, *.md, put in /etc).
set -eu
kernel_root=$1
programs=$2
output=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/bin" "$stage/dev" "$stage/proc" "$stage/sys" "$stage/tmp" "$stage/etc" "$stage/lib/modules"

# A foreign architecture's kernel folder brings that architecture's busybox.
busybox=/bin/busybox
[ ! -f "$kernel_root/bin/busybox" ] || busybox=$kernel_root/bin/busybox
cp "$busybox" "$stage/bin/busybox"
ln -s busybox "$stage/bin/sh"
cp "$here/init" "$stage/init"
chmod 755 "$stage/init"
if [ "$programs" != - ]; then
  cp "$programs/hidups_guest_tests" "$programs/uhid-units" "$stage/bin/"
fi
cp "$here/../scenarios/scenarios.fleet" "$stage/etc/scenarios.fleet"
for extra in "$@"; do
  case "$extra" in
    *.fleet | *.md) cp "$extra" "$stage/etc/" ;;
    *) cp "$extra" "$stage/bin/" ;;
  esac
done

# Modules may come compressed; busybox's insmod wants them plain.
modules=${GUEST_MODULES:-hid hid-generic uhid}
echo "$modules" >"$stage/etc/modules"
for module in $modules; do
  found=$(find "$kernel_root/lib/modules" -name "$module.ko*" | head -n 1)
  if [ -z "$found" ]; then
    echo "make-initramfs: no $module module under $kernel_root" >&2
    exit 1
  fi
  case "$found" in
    *.ko.xz) xz -dc "$found" >"$stage/lib/modules/$module.ko" ;;
    *.ko.zst) zstd -qdc "$found" >"$stage/lib/modules/$module.ko" ;;
    *.ko.gz) gzip -dc "$found" >"$stage/lib/modules/$module.ko" ;;
    *) cp "$found" "$stage/lib/modules/$module.ko" ;;
  esac
done

mkdir -p "$(dirname "$output")"
(cd "$stage" && find . | cpio -o -H newc --quiet) | gzip -1 >"$output"
