#!/bin/sh
# Fetches Debian's cloud kernel and unpacks it into a cache folder, installing
# nothing system-wide. Prints the folder that holds boot/vmlinuz-* and
# lib/modules/*.
#   tests/kernel/fetch-kernel.sh CACHE_DIR
set -eu
cache=$1
meta=linux-image-cloud-amd64
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

# apt's lists are needed to find the package; a fresh machine may have none.
if ! apt-cache show "$meta" >/dev/null 2>&1; then
  apt-get update -q >&2
fi
version=$(apt-cache policy "$meta" | awk '/Candidate:/ {print $2}')
image=$(apt-cache depends "$meta" | awk '/Depends: linux-image-/ {print $2; exit}')
if [ -z "$version" ] || [ -z "$image" ]; then
  echo "fetch-kernel: cannot find $meta in apt's lists" >&2
  exit 1
fi

root=$cache/$image-$version
if [ ! -f "$root/.unpacked" ]; then
  rm -rf "$root" "$cache/debs"
  mkdir -p "$cache/debs"
  # Downloading as root into a folder apt's own user cannot write is fine here.
  (cd "$cache/debs" && apt-get download -q -o APT::Sandbox::User=root "$image" >&2)
  dpkg-deb -x "$cache"/debs/"$image"_*.deb "$root"
  rm -rf "$cache/debs"
  touch "$root/.unpacked"
fi
echo "$root"
