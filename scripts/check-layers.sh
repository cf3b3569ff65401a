#!/bin/sh
# Fails when a source file under src/ includes a project header its layer may
# not see (docs/architecture.md): jni -> discovery -> transport -> registry ->
# the platform interface; each backend sees only the interface, its own
# folder and the POSIX helpers (the simulator also the fleet model); the fleet
# model only the interface; the POSIX helpers nothing. Headers are named from
# src/, as "layer/file.h".
set -eu
cd "$(dirname "$0")/.."

# The include prefixes each folder may use, besides its own.
allowed() {
  interface=transport/platform/hid_platform.h
  case $1 in
    src/jni/*) echo "jni/ discovery/ transport/report_exchange.h transport/device_channel.h registry/ $interface" ;;
    src/discovery/*) echo "discovery/ transport/report_exchange.h transport/device_channel.h registry/ $interface" ;;
    src/transport/platform/sim/*) echo "transport/platform/sim/ fleet/ $interface" ;;
    src/transport/platform/*/*) echo "$(dirname "${1#src/}")/ posix/ $interface" ;;
    src/transport/platform/*) echo "$interface" ;;
    src/transport/*) echo "transport/report_exchange.h transport/device_channel.h registry/ $interface" ;;
    src/registry/*) echo "registry/ $interface" ;;
    src/fleet/*) echo "fleet/ $interface" ;;
    src/posix/*) echo "posix/" ;;
  esac
}

status=0
for file in $(git ls-files 'src/*.cpp' 'src/*.h'); do
  prefixes=$(allowed "$file")
  for header in $(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file"); do
    ok=no
    for prefix in $prefixes; do
      case $header in "$prefix"*) ok=yes ;; esac
    done
    if [ "$ok" = no ]; then
      echo "$file includes \"$header\", which its layer may not see" >&2
      status=1
    fi
  done
done
[ "$status" -eq 0 ] && echo "check-layers: every include runs downwards"
exit "$status"
