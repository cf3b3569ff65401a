#!/bin/sh
# hidupsctl on a small simulated fleet: what each case prints and its exit status.
# usage: end_to_end.sh HIDUPSCTL_SIM HIDUPSCTL FLEET
set -u
sim=$1 native=$2 fleet=$3
out=$(mktemp) err=$(mktemp) broken=$(mktemp)
trap 'rm -f "$out" "$err" "$broken"' EXIT
failures=0

# expect STATUS STREAM MATCH TEXT COMMAND...: COMMAND must exit with STATUS
# and print TEXT, a fixed string, to STREAM (out or err) as a whole line
# (MATCH "line") or within one (MATCH "part").
expect() {
  status=$1 stream=$2 text=$4
  flags=-F
  [ "$3" = line ] && flags=-xF
  shift 4
  "$@" >"$out" 2>"$err"
  got=$?
  file=$out
  [ "$stream" = err ] && file=$err
  if [ "$got" -ne "$status" ] || ! grep -q $flags -- "$text" "$file"; then
    echo "FAIL: $*"
    echo "  wanted exit $status and on std$stream: $text"
    echo "  got exit $got; stdout:"; sed 's/^/    /' "$out"
    echo "  stderr:"; sed 's/^/    /' "$err"
    failures=$((failures + 1))
  fi
}

q1='(230.0 230.0 230.0 015 50.0 13.6 25.0 00001001\r'

# list: every interface, supported or not
expect 0 out line "4 HID interfaces; 3 supported units, in slots 0-2" "$sim" --simulate "$fleet" list
expect 0 out line "sim/answers     0665:5161   9    9  class 8           0  GASV0001" "$sim" --simulate "$fleet" list
expect 0 out line "sim/mouse       845e:0001   5    0  not supported" "$sim" --simulate "$fleet" list
expect 0 out line "sim/silent      06da:0003   9    9  class 64          1  (none)" "$sim" --simulate "$fleet" list
expect 0 out line "sim/no-channel  06da:0004   9    9  class 64          2  (channel did not open)" \
  "$sim" --simulate "$fleet" list

# send: the reply with its CR and control bytes shown, each way of naming the unit
expect 0 out line "$q1" "$sim" --simulate "$fleet" send 'Q1\r'
expect 0 out line "$q1" "$sim" --simulate "$fleet" send --slot 0 --length 47 'Q1\r'
expect 0 out line '\x01OK\r' "$sim" --simulate "$fleet" send --serial GASV0001 'X\r'
expect 0 out line '\x01OK\r' "$sim" --simulate "$fleet" send --vid 0665 --pid 5161 --serial GASV0001 'X\x0d'
expect 0 err part "slot 0, 0665:5161, serial GASV0001" "$sim" --simulate "$fleet" send 'Q1\r'
expect 0 out line '(230.\r' "$sim" --simulate "$fleet" send --length 6 'Q1\r'

# no unit, no answer
expect 3 err part "no unit in slot 3; the scan found 3 supported units" "$sim" --simulate "$fleet" send --slot 3 'Q1\r'
expect 3 err part "no unit with the serial number 'GASV0009'" "$sim" --simulate "$fleet" send --serial GASV0009 'Q1\r'
expect 3 err part "no unit 0665:0001 found" "$sim" --simulate "$fleet" send --vid 0665 --pid 0001 'Q1\r'
expect 4 err line "hidupsctl-sim: no answer (report lengths: input 9, output 9)" "$sim" --simulate "$fleet" send --slot 1 'Q1\r'
expect 4 err part "no answer: the unit's channel did not open" "$sim" --simulate "$fleet" send --slot 2 'Q1\r'
expect 4 out line "    13.0 s  no answer (report lengths: input 9, output 9)" "$sim" --simulate "$fleet" watch --slot 1 --count 2 'Q1\r'

# bad arguments are refused before the fleet is even read
expect 2 err part "--length needs a reply length from 1 to 199, not '200'" \
  "$sim" --simulate /nonexistent.fleet send --length 200 'Q1\r'
expect 2 err part "--slot cannot be combined" "$sim" --simulate "$fleet" send --slot 1 --serial S 'Q1\r'
expect 2 err part "/nonexistent.fleet: cannot be opened" "$sim" --simulate /nonexistent.fleet list
printf 'unit\n  vendor 0x0665\n  product nine\nend\n' >"$broken"
expect 2 err part "$broken:3: 'product' needs a number" "$sim" --simulate "$broken" list
expect 2 err part "--simulate needs the simulator build" "$native" --simulate "$fleet" list
expect 0 out part "usage: hidupsctl [OPTIONS] list" "$native" --help

# watch keeps its interval on the virtual clock
expect 0 out line "     4.0 s  $q1" "$sim" --simulate "$fleet" watch --interval 2 --count 3 'Q1\r'

# --trace shows each report with its time
expect 0 err part 'write waits  00 51 31 0d 00 00 00 00 00  "Q1\r"' "$sim" --simulate "$fleet" --trace send 'Q1\r'
expect 4 err part "wait timed out after 1000 ms" "$sim" --simulate "$fleet" --trace send --slot 1 'Q1\r'

[ "$failures" -eq 0 ] && echo "all cases passed"
[ "$failures" -eq 0 ]
