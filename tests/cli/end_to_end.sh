#!/bin/sh
# hidupsctl on a small simulated fleet: what each case prints and its exit status.
# NATIVE_ON_SIM is the native build's session and trace linked on the simulator.
# usage: end_to_end.sh HIDUPSCTL_SIM HIDUPSCTL FLEET_DIR NATIVE_ON_SIM
set -u
sim=$1 native=$2 fleet=$3/cli.fleet recordFleet=$3/record.fleet unplugFleet=$3/unplug.fleet nativeOnSim=$4
longFleet=$3/long-replies.fleet
out=$(mktemp) err=$(mktemp) broken=$(mktemp) recorded=$(mktemp)
trap 'rm -f "$out" "$err" "$broken" "$recorded"' EXIT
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
expect 0 out line "sim/answers     0665:5161   9    9  0665:5161, class 8      0  GASV0001" "$sim" --simulate "$fleet" list
expect 0 out line "sim/mouse       845e:0001   5    0  not supported" "$sim" --simulate "$fleet" list
expect 0 out line "sim/silent      06da:0003   9    9  06da:0003, class 64     1  (none)" "$sim" --simulate "$fleet" list
expect 0 out line "sim/no-channel  06da:0004   9    9  06da:0004, class 64     2  (channel did not open)" \
  "$sim" --simulate "$fleet" list
expect 0 out line "1 HID interface; 1 supported unit, in slot 0" "$sim" --simulate "$recordFleet" list

# send: the reply with its CR and control bytes shown, each way of naming the unit
expect 0 out line "$q1" "$sim" --simulate "$fleet" send 'Q1\r'
expect 0 out line "$q1" "$sim" --simulate "$fleet" send --slot 0 --length 47 'Q1\r'
expect 0 out line '\x01OK\r' "$sim" --simulate "$fleet" send --serial GASV0001 'X\r'
expect 0 out line '\x01OK\r' "$sim" --simulate "$fleet" send --vid 0665 --pid 5161 --serial GASV0001 'X\x0d'
expect 0 err part "slot 0, 0665:5161, serial GASV0001" "$sim" --simulate "$fleet" send 'Q1\r'
expect 0 out line '(230.\r' "$sim" --simulate "$fleet" send --length 6 'Q1\r'
expect 0 err line "hidupsctl-sim: the reply ends without its CR: the unit stopped sending before the end (or sent a NUL byte, which ends the reply text)" \
  "$sim" --simulate "$fleet" send 'CUT\r'

# no unit, no answer
# no supported unit: the supported ids, from the model table (SUPPORTED_MODELS), and what to check
: >"$broken"
expect 3 out line "  0665:5161, 06da:0003, 06da:0004, 06da:0005, 06da:0201, 14f0:00c9, 03f0:001f" \
  "$sim" --simulate "$broken" list
expect 3 err part "Check that the fleet file gives a unit one of these ids" "$sim" --simulate "$broken" send 'Q1\r'
expect 3 err part "no unit in slot 3; the scan found 3 supported units" "$sim" --simulate "$fleet" send --slot 3 'Q1\r'
expect 3 err part "no unit with the serial number 'GASV0009'" "$sim" --simulate "$fleet" send --serial GASV0009 'Q1\r'
expect 3 err part "no unit 0665:0001 found" "$sim" --simulate "$fleet" send --vid 0665 --pid 0001 'Q1\r'
expect 4 err line "hidupsctl-sim: no answer (report lengths: input 9, output 9)" "$sim" --simulate "$fleet" send --slot 1 'Q1\r'
expect 4 err part "no answer: the unit's channel did not open" "$sim" --simulate "$fleet" send --slot 2 'Q1\r'

# bad arguments are refused before the fleet is even read
expect 2 err part "--length needs a reply length from 1 to 199, not '200'" \
  "$sim" --simulate /nonexistent.fleet send --length 200 'Q1\r'
expect 2 err part "--slot cannot be combined" "$sim" --simulate "$fleet" send --slot 1 --serial S 'Q1\r'
expect 2 err part "/nonexistent.fleet: cannot be opened" "$sim" --simulate /nonexistent.fleet list
printf 'unit\n  vendor 0x0665\n  product nine\nend\n' >"$broken"
expect 2 err part "$broken:3: 'product' needs a number" "$sim" --simulate "$broken" list
expect 2 err part "--simulate needs the simulator build" "$native" --simulate "$fleet" list
expect 0 out part "usage: hidupsctl [OPTIONS] list" "$native" --help
expect 0 out part "usage: hidupsctl [OPTIONS] list" "$native" help
expect 0 out line "hidupsctl 1.0.0" "$native" --version
expect 2 err part "unknown command 'lsit'; use " "$native" lsit
expect 2 err part "--interval, --count and --json are for watch" "$native" send --json 'Q1\r'
expect 2 err part "record takes no --vid, --pid or --length" "$native" record --length 5

# watch: Q1 decoded, a line only when the reply changes, the interval in wall time
decoded='in 230.0 V  out 230.0 V  load 15%  50.0 Hz  battery 13.6 V  25.0 C  line-interactive, beeper on'
started=$(date +%s%N)
expect 0 out line "     0.0 s  $decoded" "$sim" --simulate "$fleet" watch --interval 1 --count 2 'Q1\r'
elapsed=$((($(date +%s%N) - started) / 1000000))
if [ "$elapsed" -lt 950 ] || [ "$(grep -c ' s  ' "$out")" -ne 1 ] ||
  ! grep -qxF "hidupsctl-sim: 2 polls, 2 answered, 0 time-outs, gone 0 times" "$err"; then
  echo "FAIL: watch --interval 1 --count 2 took $elapsed ms (wanted 1 s) and printed:"; cat "$out" "$err"
  failures=$((failures + 1))
fi
expect 0 out part '"time_s":0.0,"state":"answered","partial":false,"reply":"(230.0' \
  "$sim" --simulate "$fleet" watch --json --count 1 'Q1\r'
expect 0 out line '     0.0 s  \x01OK\r' "$sim" --simulate "$fleet" watch --count 1 'X\r'
expect 4 out line "     0.0 s  no answer; with no serial number it cannot be told from another unit: polled on" \
  "$sim" --simulate "$fleet" watch --slot 1 --count 1 'Q1\r'
# a unit unplugged mid-reply: partial, then gone and looked for (its times follow
# IO_TIMEOUT_MS: a read that finds no unit waits it out)
expect 4 out line '     1.0 s  partial: (230.0 230.0 230.0 015 5' "$sim" --simulate "$unplugFleet" watch --interval 1 --count 3 'Q1\r'
for line in '    12.0 s  gone; looking for serial GASV0001 once per interval' \
  'hidupsctl-sim: 3 polls, 2 answered, 1 time-out, gone 1 time'; do
  grep -qxF -- "$line" "$out" "$err" >/dev/null || { echo "FAIL: watch of a unit that goes lacks: $line"; failures=$((failures + 1)); }
done

# a unit that comes back is the one with the same ids and exactly its serial number, not
# the silent unit or the one whose serial number holds its own, which come first (its
# time follows IO_TIMEOUT_MS)
expect 4 out line "    19.0 s  $decoded" "$sim" --simulate "$3/back.fleet" watch --serial ABC --interval 1 --count 4 'Q1\r'
grep -qxF "hidupsctl-sim: 3 polls, 2 answered, 1 time-out, gone 1 time" "$err" ||
  { echo "FAIL: watch of a unit that comes back:"; cat "$out" "$err"; failures=$((failures + 1)); }

# record, then replay: the same replies, the queued report, pauses and report ID kept
"$sim" --simulate "$recordFleet" record 'Q1\r' 'Q2\r' 'Q"\r' 'Z\r' >"$recorded" 2>"$err" || {
  echo "FAIL: record"; cat "$err"; failures=$((failures + 1))
}
for line in '  report-id 3' '  version 0x0214' '  queued "OLD\r"' '  delay 7' \
  '  answer "Q2\r" "PQRSTUVW" pause 1500 "XY\r"'; do
  grep -qxF -- "$line" "$recorded" || { echo "FAIL: the recording lacks: $line"; cat "$recorded"; failures=$((failures + 1)); }
done
for command in 'SASV07?\r' 'Q1\r' 'Q2\r' 'Q"\r' 'Z\r'; do
  # the same reports at the same times; only the path differs
  original=$("$sim" --simulate "$recordFleet" --trace send "$command" 2>&1 | grep -v 'open channel')
  replayed=$("$sim" --simulate "$recorded" --trace send "$command" 2>&1 | grep -v 'open channel')
  [ "$original" = "$replayed" ] || {
    echo "FAIL: replay of $command differs:"; echo "$original"; echo "--"; echo "$replayed"; failures=$((failures + 1))
  }
done
: >"$broken"
expect 3 err part "no supported unit found" "$sim" --simulate "$broken" record
# a unit unplugged while it is recorded: a failed transfer ends the recording, and nothing is written
expect 4 err line "hidupsctl-sim: 'I\r': a write failed: the unit is gone; nothing is recorded" \
  "$sim" --simulate "$unplugFleet" record
[ -s "$out" ] && { echo "FAIL: record of a unit that went wrote:"; cat "$out"; failures=$((failures + 1)); }
# over the fleet file's bounds: replies of more reports than a reply holds strings, more text
# than a file holds; what is written is read back, and replays the replies it keeps
set -- 'L\r' 'N\r'
i=0
while [ "$i" -lt 140 ]; do
  set -- "$@" "C$i\\r"
  i=$((i + 1))
done
expect 0 err line "hidupsctl-sim: 'C139\r': left out, as the fleet file would be longer than 1048576 bytes" \
  "$sim" --simulate "$longFleet" record "$@"
cp "$out" "$recorded"
expect 0 out line "1 HID interface; 1 supported unit, in slot 0" "$sim" --simulate "$recorded" list
for command in 'L\r' 'N\r' 'C0\r'; do
  original=$("$sim" --simulate "$longFleet" --trace send --length 199 "$command" 2>&1 | grep -v 'open channel')
  replayed=$("$sim" --simulate "$recorded" --trace send --length 199 "$command" 2>&1 | grep -v 'open channel')
  [ "$original" = "$replayed" ] || {
    echo "FAIL: replay of the long reply to $command differs:"; echo "$original"; echo "--"; echo "$replayed"
    failures=$((failures + 1))
  }
done

# on a terminal a scan that takes more than a second (virtual here) tells which unit it asks, of
# how many, on stderr; through a pipe, with --json or --trace, nothing of it shows
if command -v script >/dev/null; then
  onTerminal() { script -qec "$*" /dev/null >"$out" 2>&1 </dev/null; }
  onTerminal "'$sim' --simulate '$fleet' list"
  grep -qF "asking unit 3 of 3, sim/no-channel" "$out" || { echo "FAIL: list on a terminal shows no progress:"; cat "$out"; failures=$((failures + 1)); }
  for options in "--json watch --count 1" "--trace send"; do
    onTerminal "'$sim' --simulate '$fleet' $options 'X\\r'"
    ! grep -qF "asking unit" "$out" || { echo "FAIL: $options on a terminal shows progress:"; cat "$out"; failures=$((failures + 1)); }
  done
fi
"$sim" --simulate "$fleet" list >/dev/null 2>"$err"
[ ! -s "$err" ] || { echo "FAIL: list through a pipe printed on stderr:"; cat "$err"; failures=$((failures + 1)); }

# --trace shows each report with its time
expect 0 err part 'write waits  00 51 31 0d 00 00 00 00 00  "Q1\r"' "$sim" --simulate "$fleet" --trace send 'Q1\r'
# IO_TIMEOUT_MS
expect 4 err part "wait timed out after 1000 ms" "$sim" --simulate "$fleet" --trace send --slot 1 'Q1\r'
# the native build's trace: a transfer that fails says so, with the platform's reason
HIDUPS_SIMULATION=$unplugFleet expect 4 err part "write failed: the unit is gone" "$nativeOnSim" --trace record
HIDUPS_SIMULATION=$unplugFleet expect 0 err part "read failed: the unit is gone" "$nativeOnSim" --trace watch --count 2 --interval 1 'Q1\r'

[ "$failures" -eq 0 ] && echo "all cases passed"
[ "$failures" -eq 0 ]
