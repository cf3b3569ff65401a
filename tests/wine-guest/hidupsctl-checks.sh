#!/bin/sh
# Runs inside the wine guest through guest-run.sh, on the units of
# tests/scenarios/scenarios.fleet: hidupsctl.exe ($HIDUPSCTL) under $WINE_LOADER
# lists the units with their serial numbers and sends a command to one of
# them. Prints a PASS or FAIL line for each check and the closing count.
set -u
passed=0 failed=0
out=/tmp/hidupsctl-check.txt

# check NAME EXPECTED_STATUS PATTERN ARG...: the run exits so and prints a
# line that matches PATTERN (grep -E).
check() {
  name=$1 want=$2 pattern=$3
  shift 3
  "$WINE_LOADER" "$HIDUPSCTL" "$@" >"$out" 2>&1
  status=$?
  tr -d '\r' <"$out" >"$out.lines"
  if [ "$status" -eq "$want" ] && grep -Eq -- "$pattern" "$out.lines"; then
    echo "PASS hidupsctl.exe $name"
    passed=$((passed + 1))
  else
    echo "FAIL hidupsctl.exe $name: exit $status (wanted $want), output:"
    sed 's/^/    /' "$out.lines"
    failed=$((failed + 1))
  fi
}

# wine's bus shows the units one by one after it starts: wait for all seven.
listed=no
for _ in $(seq 60); do
  if "$WINE_LOADER" "$HIDUPSCTL" list 2>/dev/null | grep -q '; 7 supported units'; then
    listed=yes
    break
  fi
  sleep 1
done
[ "$listed" = yes ] || echo "  waited for the seven supported units in 60 lists; not all there"

check "list shows the units" 0 '0665:5161 +9 +9 .*GASV0001' list
check "list counts the supported units" 0 '; 7 supported units' list
check "list marks the others" 0 'feed:8001 .*not supported' list
check "send asks a unit by its serial" 0 '^\(230\.0 229\.0 230\.0 012 50\.0 2\.27 25\.0 00001001\\r' \
  send --serial GASV0001 'Q1\r'
# An overlapped write pends, then ends: the trace shows both, as it does a read.
check "trace shows a write under way and its end" 0 'write ended' --trace send --serial GASV0001 'Q1\r'
check "send to no such unit" 3 'no unit with the serial number' send --serial GASV9999 'Q1\r'
echo "$passed passed, $failed failed"
