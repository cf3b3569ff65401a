#!/bin/sh
# Runs inside the wine guest through guest-run.sh, on the units of
# tests/scenarios/scenarios.fleet: hidupsctl.exe ($HIDUPSCTL) under $WINE_LOADER
# lists the units with their serial numbers and sends a command to one of
# them. Prints a PASS or FAIL line for each check and the closing count.
set -u
passed=0 failed=0
out=/tmp/hidupsctl-check.txt

# run ARG...: one hidupsctl.exe run, its exit status in $status and its
# output, without CRs, in $out.lines.
run() {
  "$WINE_LOADER" "$HIDUPSCTL" "$@" >"$out" 2>&1
  status=$?
  tr -d '\r' <"$out" >"$out.lines"
}

# verdict NAME EXPECTED_STATUS PATTERN: the last run exited so and printed a
# line that matches PATTERN (grep -E).
verdict() {
  name=$1 want=$2 pattern=$3
  if [ "$status" -eq "$want" ] && grep -Eq -- "$pattern" "$out.lines"; then
    echo "PASS hidupsctl.exe $name"
    passed=$((passed + 1))
  else
    echo "FAIL hidupsctl.exe $name: exit $status (wanted $want), output:"
    sed 's/^/    /' "$out.lines"
    failed=$((failed + 1))
  fi
}

# check NAME EXPECTED_STATUS PATTERN ARG...: a run of its own, judged.
check() {
  name=$1 want=$2 pattern=$3
  shift 3
  run "$@"
  verdict "$name" "$want" "$pattern"
}

# wine's bus shows the units one by one after it starts: the list is run
# until it shows all seven, and that list is the one judged. Every run costs
# seconds under TCG.
for _ in $(seq 60); do
  run list
  grep -q '; 7 supported units' "$out.lines" && break
  sleep 1
done
verdict "list shows the units" 0 '0665:5161 +9 +9 .*GASV0001'
verdict "list counts the supported units" 0 '; 7 supported units'
verdict "list marks the others" 0 'feed:8001 .*not supported'
check "send asks a unit by its serial" 0 '^\(230\.0 229\.0 230\.0 012 50\.0 2\.27 25\.0 00001001\\r' \
  send --serial GASV0001 'Q1\r'
# An overlapped write pends, then ends: the trace shows both, as it does a read.
check "trace shows a write under way and its end" 0 'write ended' --trace send --serial GASV0001 'Q1\r'
check "send to no such unit" 3 'no unit with the serial number' send --serial GASV9999 'Q1\r'
echo "$passed passed, $failed failed"
