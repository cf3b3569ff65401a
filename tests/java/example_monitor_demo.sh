#!/bin/sh
# The example monitor on the demo fleet, under checked JNI: the rows that show
# decoding, a garbled reply, a silent unit and the search by serial number;
# the run the release's README shows (its lines after "prints", "..." for any
# lines; tests/cli/docs_blocks.sh); and the simulated library's one line when
# no fleet file is named.
# usage: example_monitor_demo.sh JAVA CLASSES_DIR LIBRARY_DIR FLEET SOURCE_DIR
set -u
java=$1 classes=$2 libdir=$3 fleet=$4 source=$5
out=$(mktemp) shown=$(mktemp)
trap 'rm -f "$out" "$shown"' EXIT
# shellcheck source=tests/cli/docs_blocks.sh
. "$source/tests/cli/docs_blocks.sh"
HIDUPS_SIMULATION=$fleet "$java" -Xcheck:jni -Djava.library.path="$libdir" -cp "$classes" UpsStatusMonitor >"$out" 2>&1
status=$?
cat "$out"
failures=0
[ "$status" -eq 0 ] || { echo "FAIL: exit $status"; failures=1; }
for line in \
  '9 UPS units found' \
  '   5  14f0:00c9  7A21-0042-B' \
  '   0  GASV0001      231.2 V  230.1 V   18%   50.0 Hz   13.6 V  27.5 C  line-interactive, beeper on' \
  '   1  GASV0002      unreadable reply "NAK\r"' \
  '   4  GASV0005      230.4 V  230.0 V   63%   50.0 Hz   54.8 V  35.0 C  test in progress, beeper on' \
  '   6  US91-00183    121.3 V  120.0 V   22%   60.0 Hz   13.7 V  24.5 C  line-interactive' \
  '   7  (none)        no answer' \
  'Monitoring GASV0001 (0665:5161) in slot 0' \
  '  information  Voltara VX-1000, version 2.14' \
  '  rating       230.0 V, 4 A, battery 12.0 V, 50.0 Hz'
do
  grep -qxF -- "$line" "$out" || { echo "FAIL: missing line: $line"; failures=1; }
done
readme=$source/packaging/release/README.md
# The lines after "prints" and the blank line below it.
docs_block "$readme" "$(($(grep -n '^prints$' "$readme" | head -1 | cut -d: -f1) + 1))" >"$shown"
if ! docs_matches "$shown" "$out"; then
  echo "FAIL: packaging/release/README.md shows the demo run as:"; cat "$shown"; failures=1
fi
if grep -qE 'WARNING in native method|FATAL ERROR in native method' "$out"; then
  echo "FAIL: the JVM reported a JNI problem"; failures=1
fi
# Without a fleet file the simulated library says so, once, on stderr.
HIDUPS_SIMULATION= "$java" -Djava.library.path="$libdir" -cp "$classes" UpsStatusMonitor >/dev/null 2>"$out"
unset_line='hidups simulation: HIDUPS_SIMULATION is not set, so no units are simulated; name a fleet file with HIDUPS_SIMULATION=FILE'
[ "$(cat "$out")" = "$unset_line" ] || { echo "FAIL: without HIDUPS_SIMULATION stderr was:"; cat "$out"; failures=1; }
exit $failures
