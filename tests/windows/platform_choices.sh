#!/bin/sh
# The platform scenarios on units the Win32 verifier plays, once for each way
# of taking the choices Windows leaves open (hidups_platform_scenarios_played):
# wine's way must give the expected lines (compare.sh), and another way may
# change only the steps that platform.expected marks as left open by Windows,
# each of which some way must change.
#   platform_choices.sh WINE PROGRAM FLEET EXPECTED DOC WORK
set -eu
wine=$1 program=$2 fleet=$3 expected=$4 doc=$5 work=$6
here=$(dirname "$0")
mkdir -p "$work"
rm -f "$work"/way-*.txt
"$wine" "$program" "Z:$fleet" "Z:$work/way"
"$here/../differential/compare.sh" "$expected" "$work/way-0.txt" "$doc"

marked=$work/marked.txt
changed=$work/changed.txt
sed -n 's/^\([^:]*\): .*  # Windows leaves open.*$/\1/p' "$expected" | sort -u >"$marked"
: >"$changed"
status=0
for out in "$work"/way-*.txt; do
  paste -d '\n' "$work/way-0.txt" "$out" | paste - - | awk -F'\t' '$1 != $2 { sub(/: .*/, "", $1); print $1 }' |
    sort -u >"$out.steps"
  cat "$out.steps" >>"$changed"
  unmarked=$(comm -23 "$out.steps" "$marked")
  if [ -n "$unmarked" ]; then
    echo "FAIL $(basename "$out"): steps that Windows' choices change but platform.expected does not mark: $unmarked"
    status=1
  fi
done
never=$(sort -u "$changed" | comm -13 - "$marked")
if [ -n "$never" ]; then
  echo "FAIL steps marked as left open by Windows that no way changes: $never"
  status=1
fi
echo "platform choices: $(ls "$work"/way-*.txt | wc -l) ways, $(wc -l <"$marked") marked steps, $(sort -u "$changed" | wc -l) changed"
exit $status
