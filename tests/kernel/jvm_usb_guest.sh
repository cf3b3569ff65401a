#!/bin/sh
# Runs inside the host-root guest (tests/kernel/boot-guest.sh --host-root),
# chrooted into the build machine's root: usb-units plays hidupsctl.fleet's
# units as USB devices on vhci-hcd, and a real JVM runs the example monitor
# on the native library over them. Prints a PASS or FAIL line per check and
# the closing count.
#   jvm_usb_guest.sh SOURCE_DIR BUILD_DIR JAVA
set -u
source=$1 build=$2 java=$3
passed=0 failed=0
out=/run/jvm-usb
mkdir -p "$out"

check() {
  if grep -Eq -- "$2" "$out/monitor.txt"; then
    echo "PASS jvm-usb $1"
    passed=$((passed + 1))
  else
    echo "FAIL jvm-usb $1: no line like '$2'"
    failed=$((failed + 1))
  fi
}

mkfifo "$out/units.in"
"$build/usb-units" "$source/tests/kernel/hidupsctl.fleet" <"$out/units.in" >"$out/units.txt" 2>&1 &
units_pid=$!
exec 3>"$out/units.in"
# A minute at most for the units to be attached: far more than they take.
tries=0
until grep -q '^ready$' "$out/units.txt" || [ "$tries" -ge 600 ]; do
  sleep 0.1
  tries=$((tries + 1))
done
if ! grep -q '^ready$' "$out/units.txt"; then
  echo "FAIL jvm-usb: waited 60 s for usb-units; it said:"
  sed 's/^/    /' "$out/units.txt"
  echo "0 passed, 1 failed"
  exit 1
fi

started=$(date +%s%N)
"$java" -Djava.library.path="$build/native" -cp "$build/examples" UpsStatusMonitor >"$out/monitor.txt" 2>&1
status=$?
echo "jvm-usb: the example monitor ended with status $status after $(( ($(date +%s%N) - started) / 1000000 )) ms"
sed 's/^/    /' "$out/monitor.txt"
if [ "$status" -eq 0 ]; then
  echo "PASS jvm-usb the monitor ends with status 0"
  passed=$((passed + 1))
else
  echo "FAIL jvm-usb the monitor ends with status $status"
  failed=$((failed + 1))
fi
check "the scan finds both units" '^2 UPS units found$'
check "the first unit's serial" '^ +0  0665:5161  GASV0101$'
check "the first unit's status" '^ +0  GASV0101 +231\.0 V +230\.0 V +21% +50\.0 Hz +13\.6 V +27\.0 C'
check "the second unit's status" '^ +1  GASV0102 +229\.0 V +230\.0 V +40%'
check "the unit found again by its serial" '^Monitoring GASV0101 \(0665:5161\) in slot 0$'
check "its information" '^  information  .*Kestrel Power'

echo quit >&3
exec 3>&-
wait "$units_pid"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
