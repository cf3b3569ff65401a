#!/bin/sh
# Compares a run of the platform scenarios with the expected lines, step by
# step. A step that differs fails the comparison unless DOC lists it, with
# both outcomes, between the markers "<!-- wine-differences: begin -->" and
# "<!-- wine-differences: end -->", as a table row
#   | `STEP` | `EXPECTED OUTCOME` | `ACTUAL OUTCOME` | why |
# or, to leave a whole scenario out, | `SCENARIO *` | `*` | `*` | why |.
# Prints each difference and whether it is a known one. A line of EXPECTED
# may end with a note after "  # " (a step whose outcome Windows leaves
# open, as wine takes it); the note is not compared.
#   compare.sh EXPECTED ACTUAL [DOC]
set -eu
expected=$1 actual=$2 doc=${3:-/dev/null}
sed 's/  # .*$//' "$expected" >"$actual.steps"
expected=$actual.steps

sed -n '/<!-- wine-differences: begin -->/,/<!-- wine-differences: end -->/p' "$doc" |
  awk -F'|' 'NF >= 5 && $2 ~ /`/ {
    for (i = 2; i <= 4; ++i) { v = $i; sub(/^[^`]*`/, "", v); sub(/`[^`]*$/, "", v); f[i] = v }
    print f[2] "\t" f[3] "\t" f[4]
  }' >"$actual.allowed"

# A row for "SCENARIO *" takes that whole scenario out of the comparison.
skip=$(awk -F'\t' '$1 ~ / [*]$/ { sub(/ [*]$/, "", $1); printf "%s%s", sep, $1; sep = "|" }' "$actual.allowed")
if [ -n "$skip" ]; then
  echo "known:  scenarios left out: $skip"
  grep -Ev "^($skip) " "$expected" >"$actual.expected" || true
  grep -Ev "^($skip) " "$actual" >"$actual.kept" || true
  expected=$actual.expected actual_kept=$actual.kept
else
  actual_kept=$actual
fi
if [ "$(wc -l <"$expected")" -ne "$(wc -l <"$actual_kept")" ]; then
  echo "compare: $actual has $(wc -l <"$actual_kept") lines to compare, $expected $(wc -l <"$expected")"
  diff -u "$expected" "$actual_kept" || true
  exit 1
fi

status=0
paste "$expected" "$actual_kept" | awk -F'\t' -v allowed="$actual.allowed" '
  BEGIN { while ((getline row < allowed) > 0) { split(row, f, "\t"); known[f[1] "\t" f[2] "\t" f[3]] = 1 } }
  $1 != $2 {
    at = index($1, ": "); step = substr($1, 1, at - 1)
    mine = substr($1, at + 2); theirs = substr($2, index($2, ": ") + 2)
    same = substr($2, 1, index($2, ": ") - 1) == step
    if (same && ((step "\t" mine "\t" theirs) in known)) { print "known:  " step ": " mine " | " theirs; ++k; next }
    print "DIFFERS: " step ": " mine " | " $2; ++d
  }
  END { printf "compare: %d steps, %d known differences, %d unexplained\n", NR, k, d; exit d > 0 }' || status=$?
rm -f "$actual.allowed" "$actual.expected" "$actual.kept" "$actual.steps"
exit $status
