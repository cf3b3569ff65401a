#!/bin/sh
# Installs what building and testing hidups needs on Debian 12, as root.
# `install-deps.sh build` stops after what the dev build needs (the demo);
# without an argument it installs everything the tests use.
# Each group is installed only when one of its packages is missing, so a
# second run costs a few dpkg queries.
set -eu
export DEBIAN_FRONTEND=noninteractive

missing() {
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || return 0
  done
  return 1
}

# Another install may hold the package lock: wait for it rather than fail.
apt_get() {
  apt-get -o DPkg::Lock::Timeout=600 "$@"
}

updated=no
need() {
  if missing "$@"; then
    if [ "$updated" = no ]; then apt_get update -q; updated=yes; fi
    apt_get install -y -q --no-install-recommends "$@"
  fi
}

# Adds a foreign architecture to dpkg, and reads apt's lists again for it.
architecture() {
  if ! dpkg --print-foreign-architectures | grep -qx "$1"; then
    dpkg --add-architecture "$1"
    apt_get update -q
    updated=yes
  fi
}

# The dev build: library, tests, tools and benchmarks of this machine.
need cmake ninja-build g++ clang clang-format clang-tidy libclang-rt-14-dev openjdk-17-jdk-headless junit5 googletest libgtest-dev \
  libbenchmark-dev
[ "${1:-all}" = build ] && exit 0

# The Windows DLLs: MinGW-w64 cross compilers, and wine (64- and 32-bit) to
# run their tests; the 32-bit wine needs the i386 architecture.
need g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
architecture i386
need wine wine64 wine32:i386
# In the wine guest, wine's HID bus hears of the units from the udev daemon.
need udev

# The Linux aarch64 and armhf builds: Debian's cross compilers, and
# qemu-user to run their tests. The aarch64 kernel guest boots in
# qemu-system-aarch64; its kernel and busybox are arm64 packages that
# tests/kernel/fetch-kernel.sh downloads (not installs), so apt needs that
# architecture's lists.
need g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user qemu-system-arm
architecture arm64

# The Linux build on a real kernel HID stack (scripts/test-kernel.sh): QEMU,
# and what the guest's initramfs is made of.
need qemu-system-x86 busybox-static cpio

# The benchmarks' instruction counts (bench/run): valgrind's callgrind.
need valgrind

# The release's Debian package is checked against Debian's policy.
need lintian
