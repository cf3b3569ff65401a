#!/bin/sh
# Fetches Debian's kernel and unpacks it into a cache folder, installing
# nothing system-wide. Prints the folder that holds boot/vmlinuz-* and
# lib/modules/*. For another architecture than this machine's (ARCH, Debian's
# name: arm64) the folder also holds that architecture's static busybox, in
# bin/busybox, and keeps only the modules the HID and USB guests load.
#   tests/kernel/fetch-kernel.sh CACHE_DIR [ARCH [generic]]    (default amd64)
# The cloud kernel is taken where it has HID; `generic` asks for the generic
# one, which also has the virtio, 9p and overlay modules of the wine guest.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cache=$1
arch=${2:-amd64}
kind=${3:-cloud}
# Debian's arm64 cloud kernel is built without HID support, so that guest
# boots the generic arm64 kernel.
case $arch-$kind in
  amd64-cloud) meta=linux-image-cloud-amd64:amd64 ;;
  *) meta=linux-image-$arch:$arch ;;
esac
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
# Guests booted side by side fetch into the same cache: one at a time.
exec 9>"$cache/.lock"
flock 9

# The kernel package and version that apt's lists name now.
find_image() {
  version=$(apt-cache policy "$meta" 2>/dev/null | awk '/Candidate:/ {print $2}')
  image=$(apt-cache depends "$meta" 2>/dev/null | awk '/Depends: linux-image-/ {print $2; exit}')
  [ -n "$version" ] && [ "$version" != "(none)" ] && [ -n "$image" ]
}

download() {
  rm -rf "$cache/debs"
  mkdir -p "$cache/debs"
  # Downloading as root into a folder apt's own user cannot write is fine here.
  (cd "$cache/debs" && apt-get download -q -o APT::Sandbox::User=root "$image" "$@" >&2)
}
foreign=no
[ "$arch" = "$(dpkg --print-architecture)" ] || foreign=yes

# Another install may hold the package lock: wait for it rather than fail.
update_lists() {
  apt-get -o DPkg::Lock::Timeout=600 update -q >&2
}

# A fresh machine may have no lists, and old lists may name a version the
# archive no longer holds: either way the lists are brought up to date once.
updated=no
if ! find_image; then
  update_lists
  updated=yes
  if ! find_image; then
    echo "fetch-kernel: cannot find $meta in apt's lists" >&2
    exit 1
  fi
fi

extras=""
[ "$foreign" = no ] || extras=busybox-static:$arch
# The generic kernel brings 350 MB of modules; a foreign guest keeps those of
# the HID and USB guests only. The marker names the modules kept (none named:
# all), so that a folder trimmed to another list is unpacked afresh.
kept=""
[ "$foreign" = no ] || kept="$(. "$here/usb-guest.env" && echo "$USB_MODULES") uhid"
root=$cache/${image%:*}-$version
if [ ! -f "$root/.unpacked" ] || [ "$(cat "$root/.unpacked")" != "$kept" ]; then
  # shellcheck disable=SC2086 # extras is one package name or none
  if ! download $extras; then
    [ "$updated" = no ] || exit 1
    update_lists
    find_image || exit 1
    root=$cache/${image%:*}-$version
    download $extras
  fi
  rm -rf "$root"
  for deb in "$cache"/debs/*.deb; do
    dpkg-deb -x "$deb" "$root"
  done
  if [ "$foreign" = yes ]; then
    set --
    for module in $kept; do set -- "$@" ! -name "$module.ko*"; done
    find "$root/lib/modules" -name '*.ko*' "$@" -delete
    rm -rf "${root:?}/usr"
  fi
  rm -rf "$cache/debs"
  echo "$kept" >"$root/.unpacked"
fi
echo "$root"
