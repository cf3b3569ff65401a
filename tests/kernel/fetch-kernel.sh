#!/bin/sh
# Fetches a Debian kernel, by default the cloud one, and unpacks it into a
# cache folder, installing nothing system-wide. Prints the folder that holds
# boot/vmlinuz-* and lib/modules/*.
#   tests/kernel/fetch-kernel.sh CACHE_DIR [META_PACKAGE]
# The generic kernel (linux-image-amd64) has the virtio, 9p and overlay
# modules that the wine guest needs and the cloud kernel lacks.
set -eu
cache=$1
meta=${2:-linux-image-cloud-amd64}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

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
  (cd "$cache/debs" && apt-get download -q -o APT::Sandbox::User=root "$image" >&2)
}

# A fresh machine may have no lists, and old lists may name a version the
# archive no longer holds: either way the lists are brought up to date once.
updated=no
if ! find_image; then
  apt-get update -q >&2
  updated=yes
  if ! find_image; then
    echo "fetch-kernel: cannot find $meta in apt's lists" >&2
    exit 1
  fi
fi

root=$cache/$image-$version
if [ ! -f "$root/.unpacked" ]; then
  if ! download; then
    [ "$updated" = no ] || exit 1
    apt-get update -q >&2
    find_image || exit 1
    root=$cache/$image-$version
    download
  fi
  rm -rf "$root"
  dpkg-deb -x "$cache"/debs/"$image"_*.deb "$root"
  rm -rf "$cache/debs"
  touch "$root/.unpacked"
fi
echo "$root"
