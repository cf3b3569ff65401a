#!/bin/sh
# Runs inside the host-root guest (tests/kernel/boot-guest.sh --host-root),
# chrooted into the build machine's root: usb-units plays a fleet's units as
# USB devices on vhci-hcd, and a real JVM runs on the native library over
# them: the example monitor on hidupsctl.fleet's two units, then the
# threaded JUnit test (tests/java/monitor1/ThreadedCallsTest.java) on its
# own fleet. Prints a PASS or FAIL line per check and the closing count.
#   jvm_usb_guest.sh SOURCE_DIR BUILD_DIR JAVA JUNIT_JAR
set -u
source=$1 build=$2 java=$3 junit=$4
passed=0 failed=0
out=/run/jvm-usb
mkdir -p "$out"
# Real units answer in milliseconds where simulated ones answer at once, and
# the silent one costs the library's IO_TIMEOUT_MS a read: 25 calls a thread take about a minute.
threaded_calls=25

pass() {
  echo "PASS jvm-usb $1"
  passed=$((passed + 1))
}

fail() {
  echo "FAIL jvm-usb $1"
  failed=$((failed + 1))
}

check() {
  if grep -Eq -- "$2" "$out/monitor.txt"; then pass "$1"; else fail "$1: no line like '$2'"; fi
}

# play FLEET: usb-units plays the fleet, told through descriptor 3, until stop_units.
play() {
  rm -f "$out/units.in"
  mkfifo "$out/units.in"
  "$build/usb-units" "$1" <"$out/units.in" >"$out/units.txt" 2>&1 &
  units_pid=$!
  exec 3>"$out/units.in"
  # A minute at most for the units to be attached: far more than they take.
  tries=0
  until grep -q '^ready$' "$out/units.txt" || [ "$tries" -ge 600 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
  if ! grep -q '^ready$' "$out/units.txt"; then
    echo "FAIL jvm-usb: waited 60 s for usb-units on $1; it said:"
    sed 's/^/    /' "$out/units.txt"
    echo "$passed passed, $((failed + 1)) failed"
    exit 1
  fi
}

stop_units() {
  echo quit >&3
  exec 3>&-
  wait "$units_pid"
}

# run NAME COMMAND...: runs it into $out/monitor.txt, shows it, and checks its status.
run() {
  name=$1
  shift
  started=$(date +%s%N)
  "$@" >"$out/monitor.txt" 2>&1
  status=$?
  echo "jvm-usb: $name ended with status $status after $(( ($(date +%s%N) - started) / 1000000 )) ms"
  sed 's/^/    /' "$out/monitor.txt"
  if [ "$status" -eq 0 ]; then pass "$name ends with status 0"; else fail "$name ends with status $status"; fi
}

play "$source/tests/kernel/hidupsctl.fleet"
run "the example monitor" "$java" -Djava.library.path="$build/native" -cp "$build/examples" UpsStatusMonitor
check "the scan finds both units" '^2 UPS units found$'
check "the first unit's serial" '^ +0  0665:5161  GASV0101$'
check "the first unit's status" '^ +0  GASV0101 +231\.0 V +230\.0 V +21% +50\.0 Hz +13\.6 V +27\.0 C'
check "the second unit's status" '^ +1  GASV0102 +229\.0 V +230\.0 V +40%'
check "the unit found again by its serial" '^Monitoring GASV0101 \(0665:5161\) in slot 0$'
check "its information" '^  information  .*Kestrel Power'
stop_units

play "$source/tests/java/fleets/ThreadedCallsTest.fleet"
HIDUPS_THREADED_CALLS=$threaded_calls run "the threaded JUnit test ($threaded_calls calls a thread)" \
  "$source/tests/java/run-junit.sh" "$java" "$junit" "$build/java-tests" "$build/native" monitor1.ThreadedCallsTest
check "its one test passes" '1 tests successful'
stop_units

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
