#!/bin/sh
# hidupsctl on the kernel's hidraw, in the guest after the library's tests
# (tests/kernel/init), against the units of hidupsctl.fleet played by
# uhid-units: what a user without rights to a unit's node is told, a unit
# recorded with its real timing and replayed through uhid and the simulator,
# and watch on a unit that is unplugged and plugged in again. The examples of
# the native hidupsctl in docs/cli.md are runs of this script: each is
# compared with its block, so that they cannot go stale.
#   hidupsctl_guest.sh UHID_UNITS FLEET
# Prints a PASS or FAIL line per test and "N passed, N failed".
set -u
units=$1 fleet=$2
doc=/etc/cli.md
user=alice
user_id=1000
work=/tmp/hidupsctl-guest
# shellcheck source=tests/cli/docs_blocks.sh
. /bin/docs_blocks.sh
passed=0 failed=0 problems=

# The initramfs's root came from a private folder: the user needs to pass it.
chmod 755 /
mkdir -p "$work"
rm -f "$work/examples.run"
chmod 777 "$work"
cd "$work" || exit 1
# The names hidupsctl shows for owners and groups.
cat >/etc/passwd <<EOF
root:x:0:0:root:/root:/bin/sh
$user:x:$user_id:$user_id:$user:$work:/bin/sh
EOF
cat >/etc/group <<EOF
root:x:0:
plugdev:x:46:
$user:x:$user_id:
EOF

fail() {
  problems="$problems  hidupsctl_guest.sh:$1: $2
"
}

# show FILE...: adds the files' lines, indented, to the current test's problems.
show() {
  problems="$problems$(cat "$@" | sed 's/^/    /')
"
}

run_test() {
  name=$1
  problems=
  "$2"
  if [ -z "$problems" ]; then
    echo "PASS $name"
    passed=$((passed + 1))
  else
    echo "FAIL $name"
    printf '%s' "$problems"
    failed=$((failed + 1))
  fi
}

# What differs from run to run on a kernel: hidraw numbers, the pauses
# between reports, watch's times and counts, and a reply cut short by an
# unplugging.
normalise() {
  sed -E -e 's#/dev/hidraw[0-9]+#/dev/hidrawN#g' \
    -e 's/ pause [0-9]+//g' -e 's/^(  delay )[0-9]+$/\1N/' \
    -e 's/^ *[0-9]+\.[0-9] s  /T s  /' -e '/^T s  partial: /d' \
    -e 's/^(hidupsctl: )[0-9]+ polls, [0-9]+ answered/\1N polls, N answered/' "$1"
}

# Starts uhid-units on FLEET, its commands from fd 3, and waits for its units.
start_units() {
  rm -f units.in units.out
  mkfifo units.in
  "$units" "$1" <units.in >units.out 2>&1 &
  units_pid=$!
  exec 3>units.in
  await_units '^ready$' 1
}

stop_units() {
  echo quit >&3
  exec 3>&-
  wait "$units_pid"
}

# await_lines FILE PATTERN COUNT: waits (30 s at most, for a loaded machine)
# until FILE holds COUNT lines that match PATTERN.
await_lines() {
  tries=0
  while :; do
    count=$(grep -cE "$2" "$1" 2>/dev/null)
    [ "${count:-0}" -lt "$3" ] || break
    tries=$((tries + 1))
    if [ "$tries" -gt 600 ]; then
      fail "$LINENO" "waited 30 s for $3 lines '$2' in $1"
      cat "$1"
      return 1
    fi
    usleep 50000
  done
}

# await_units PATTERN COUNT: until uhid-units has printed COUNT lines that
# match PATTERN.
await_units() { await_lines units.out "$1" "$2"; }

# await_listed SERIAL: until a scan finds the unit (30 s at most). On a loaded
# machine a scan right after uhid-units said ready has missed a unit.
await_listed() {
  tries=0
  until hidupsctl list 2>/dev/null | grep -q "$1"; do
    tries=$((tries + 1))
    if [ "$tries" -gt 60 ]; then
      fail "$LINENO" "waited 30 s for a scan to find $1"
      return 1
    fi
    usleep 500000
  done
}

# The node of unit I, from the uhid-units line "unit I VVVV:PPPP /dev/hidrawN".
node_of() { awk -v unit="$1" '$1 == "unit" && $2 == unit { node = $4 } END { print node }' units.out; }

# run_as WHO COMMAND: runs the shell command as root or as the user, its
# stdout and stderr in the file out; its exit status in $status.
run_as() {
  if [ "$1" = root ]; then
    sh -c "$2" >out 2>&1
  else
    su -s /bin/sh "$user" -c "$2" >out 2>&1
  fi
  status=$?
}

# example LINE STATUS WHO COMMAND: runs the command and checks its exit
# status; when docs/cli.md shows it ("$ COMMAND", or "$ sudo COMMAND" as
# root), the output must be that example's.
example() {
  line=$1 want=$2 who=$3 command=$4
  run_as "$who" "$command"
  [ "$status" -eq "$want" ] || fail "$line" "'$command' as $who: exit $status, wanted $want"
  shown=$command
  [ "$who" = root ] && shown="sudo $command"
  compare_example "$line" "$shown" out
}

# compare_example LINE COMMAND OUTPUT: the file OUTPUT is what docs/cli.md
# shows below "$ COMMAND", if it shows that command.
compare_example() {
  number=$(grep -nxF "    \$ $2" "$doc" | head -n 1 | cut -d: -f1)
  [ -n "$number" ] || return 0
  echo "$2" >>examples.run
  docs_block "$doc" "$number" >block
  normalise block >expected
  normalise "$3" >got
  if ! docs_matches expected got; then
    fail "$1" "docs/cli.md:$number: '$2' printed otherwise here:"
    show "$3"
  fi
}

# contains LINE TEXT: the last command printed TEXT as a whole line.
contains() {
  grep -qxF -- "$2" out || {
    fail "$1" "no line '$2' in:"
    show out
  }
}

test_access_diagnosis() {
  # With no unit yet: the supported ids and what to check.
  example "$LINENO" 3 "$user" "hidupsctl send 'Q1\r'"
  contains "$LINENO" "hidupsctl: no supported unit found"
  start_units "$fleet" || return
  open=$(node_of 0) closed=$(node_of 1)
  chmod 666 "$open"
  chown root:root "$closed"
  chmod 600 "$closed"
  reason="Permission denied (owner root, group root, mode 0600)"

  example "$LINENO" 0 "$user" "hidupsctl list"
  contains "$LINENO" "$closed  0665:5161           0665:5161, class 8        (cannot be opened)"
  contains "$LINENO" "$closed: cannot be opened: $reason"
  contains "$LINENO" "      sudo usermod -aG plugdev $user"
  example "$LINENO" 3 "$user" "hidupsctl send --serial GASV0102 'Q1\r'"
  contains "$LINENO" "the supported unit 0665:5161 at $closed cannot be opened: $reason"
  contains "$LINENO" "hidupsctl: 'hidupsctl list' tells what to do"
  example "$LINENO" 3 "$user" "hidupsctl watch --serial GASV0102 --count 1 'Q1\r'"
  contains "$LINENO" "the supported unit 0665:5161 at $closed cannot be opened: $reason"

  # Root opens the same unit.
  example "$LINENO" 0 root "hidupsctl send --serial GASV0102 'Q1\r'"
  contains "$LINENO" '(229.0 228.0 230.0 040 50.0 13.2 29.0 00001001\r'
  example "$LINENO" 0 root "hidupsctl list"
  contains "$LINENO" "2 HID interfaces; 2 supported units, in slots 0-1"
  ! grep -q "cannot be opened" out || fail "$LINENO" "root was told a node cannot be opened"
  stop_units
}

# replies PROGRAM PREFIX: the replies of the first unit to the identity query
# and the commands a recording asks by default, in PREFIX.N.
replies() {
  i=0
  for command in 'SASV07?\r' 'Q1\r' 'I\r' 'F\r'; do
    run_as root "$1 send '$command'"
    sed "s/^hidupsctl-sim:/hidupsctl:/; s/^/exit $status: /" out >"$2.$i"
    i=$((i + 1))
  done
}

same_replies() {
  for i in 0 1 2 3; do
    cmp -s original.$i "$1.$i" || {
      fail "$2" "$1 replies otherwise:"
      show original.$i "$1.$i"
    }
  done
}

test_record_and_replay() {
  start_units "$fleet" || return
  chmod 666 "$(node_of 0)"
  example "$LINENO" 0 "$user" "hidupsctl record --serial GASV0101"
  contains "$LINENO" "hidupsctl: 'Q1\r': 6 reports"
  example "$LINENO" 0 "$user" "hidupsctl record --serial GASV0101 >GASV0101.fleet 2>/dev/null && hidupsctl-sim --simulate GASV0101.fleet send 'Q1\r'"
  # The measured pacing: the unit's first report 150 ms after the command, the next 20 ms apart.
  awk '$1 == "delay" { delay = $2 } $1 == "answer" && $2 == "\"Q1\\r\"" && $3 == "pause" { first = delay + $4 }
       END { exit !(delay >= 10 && delay <= 60 && first >= 120 && first <= 400) }' GASV0101.fleet ||
    fail "$LINENO" "the recording's pacing is not the unit's: $(grep -E 'delay|Q1' GASV0101.fleet)"
  replies hidupsctl original
  stop_units

  replies "hidupsctl-sim --simulate GASV0101.fleet" simulated
  same_replies simulated "$LINENO"

  # The recording played through uhid: the same replies, and recorded again, the same fleet.
  start_units GASV0101.fleet || return
  replies hidupsctl replayed
  same_replies replayed "$LINENO"
  run_as root "hidupsctl record >again.fleet 2>/dev/null"
  normalise GASV0101.fleet >expected
  normalise again.fleet >got
  cmp -s expected got || fail "$LINENO" "recorded again, the replay gives: $(diff expected got)"
  stop_units
}

# A unit unplugged by its third command (the scan's identity query, the
# recording's, Q1): the failed read ends the recording, nothing is written,
# and the trace tells the failure with the system's reason.
test_record_of_a_unit_that_goes() {
  cat >goes.fleet <<'EOF'
unit
  vendor 0x0665
  product 0x5161
  input 9
  output 9
  answer "SASV07?\r" "GASV0103\r"
  answer "Q1\r" "(231.0 229.0 230.0 021 50.0 13.6 27.0 00001001\r"
  fault unplug-after 2
end
EOF
  start_units goes.fleet || return
  run_as root "hidupsctl --trace record >goes.out"
  [ "$status" -eq 4 ] || fail "$LINENO" "record of a unit that goes: exit $status, wanted 4"
  [ ! -s goes.out ] || fail "$LINENO" "record of a unit that goes wrote: $(cat goes.out)"
  grep -qE "^hidupsctl: 'Q1\\\\r': a (read|write) failed: .*; nothing is recorded$" out ||
    fail "$LINENO" "record did not tell the failure"
  grep -qE ' ms  (read|write) failed: [A-Z]' out || fail "$LINENO" "the trace did not tell the failure"
  [ -z "$problems" ] || show out
  stop_units
}

test_watch_gone_and_back() {
  start_units "$fleet" || return
  await_listed GASV0101 || { stop_units; return; }
  hidupsctl watch --serial GASV0101 --interval 1 'Q1\r' >watch.out 2>&1 &
  watch_pid=$!
  # Each step once watch has shown the one before.
  await_lines watch.out 'in 231\.0 V' 1
  echo "unplug 0" >&3
  await_units '^unplugged 0$' 1
  await_lines watch.out 'gone; looking' 1
  echo "plug 0" >&3
  await_units '^unit 0 ' 2
  await_lines watch.out 'in 231\.0 V' 2
  kill -INT "$watch_pid"
  wait "$watch_pid"
  status=$?
  stop_units
  [ "$status" -eq 4 ] || fail "$LINENO" "watch ended with exit $status, wanted 4 (a poll went unanswered)"
  # What it showed, times dropped, a reply cut short by the unplugging left out.
  shown=$(sed -n 's/^ *[0-9]*\.[0-9] s  //p' watch.out | grep -v '^partial: ' | tr '\n' '|')
  q1='in 231.0 V  out 230.0 V  load 21%  50.0 Hz  battery 13.6 V  27.0 C  line-interactive, beeper on'
  [ "$shown" = "$q1|gone; looking for serial GASV0101 once per interval|back|$q1|" ] ||
    fail "$LINENO" "watch showed: $shown"
  grep -qE '^hidupsctl: [0-9]+ polls, [0-9]+ answered, 1 time-out, gone 1 time$' watch.out ||
    fail "$LINENO" "watch's summary: $(tail -n 1 watch.out)"
  [ -z "$problems" ] || show watch.out
  # The docs show it as a user sees it, watch's output logged.
  compare_example "$LINENO" "hidupsctl watch --serial GASV0101 --interval 1 'Q1\r' 2>&1 | tee ups.log" watch.out
}

# Every example of the native hidupsctl in docs/cli.md is one of these runs.
test_docs_examples_run() {
  grep -E '^    \$ (sudo )?hidupsctl ' "$doc" | sed 's/^    \$ //' | while IFS= read -r command; do
    grep -qxF -- "$command" examples.run || echo "$command"
  done >not-run
  [ ! -s not-run ] || fail "$LINENO" "docs/cli.md shows runs that no test makes: $(cat not-run)"
}

run_test hidupsctl_access_diagnosis test_access_diagnosis
run_test hidupsctl_record_and_replay test_record_and_replay
run_test hidupsctl_record_of_a_unit_that_goes test_record_of_a_unit_that_goes
run_test hidupsctl_watch_gone_and_back test_watch_gone_and_back
run_test hidupsctl_docs_examples_run test_docs_examples_run
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
