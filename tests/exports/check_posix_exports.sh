#!/bin/sh
# The library must export the nine native methods and JNI_OnUnload, and nothing else.
#   check_posix_exports.sh LIBRARY [NM]    (NM: the target's nm, for a cross build)
set -eu
lib=$1 nm=${2:-nm}
expected="JNI_OnUnload
Java_monitor1_WindowsUSB_OrderUPS
Java_monitor1_WindowsUSB_closeUSB
Java_monitor1_WindowsUSB_findAllUSB
Java_monitor1_WindowsUSB_findUSBDevices
Java_monitor1_WindowsUSB_freeList
Java_monitor1_WindowsUSB_getHandleByIndex
Java_monitor1_WindowsUSB_getProductIdByIndex
Java_monitor1_WindowsUSB_getSeviralNumByIndex
Java_monitor1_WindowsUSB_getVendorIdByIndex"
actual=$("$nm" -D --defined-only "$lib" | awk '{print $3}' | LC_ALL=C sort)
if [ "$actual" != "$(printf '%s\n' "$expected" | LC_ALL=C sort)" ]; then
  echo "unexpected exports of $lib:"; echo "$actual"; exit 1
fi
echo "PASS: $lib exports exactly the nine native methods and JNI_OnUnload"
