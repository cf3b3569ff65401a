#!/bin/sh
# The examples of docs/cli.md are real runs: each block that starts with
# "    $ hidupsctl-sim ..." is run again from the source folder (stderr with
# stdout) and must print the indented lines below it; a line
# "    ..." stands for any lines.
# usage: docs_examples.sh BUILD_DIR SOURCE_DIR
set -u
build=$1 source=$2
doc=$source/docs/cli.md
expected=$(mktemp) got=$(mktemp)
trap 'rm -f "$expected" "$got"' EXIT
failures=0 examples=0
PATH=$build:$PATH
export PATH
cd "$source" || exit 1

# Compares the output with the example, "..." matching any lines.
matches() {
  awk -v got="$got" '
    BEGIN { n = 0; while ((getline line < got) > 0) lines[++n] = line; i = 1 }
    { want[++m] = $0 }
    END {
      for (j = 1; j <= m; j++) {
        if (want[j] == "...") {
          if (j == m) exit 0
          while (i <= n && lines[i] != want[j + 1]) i++
          continue
        }
        if (i > n || lines[i] != want[j]) exit 1
        i++
      }
      exit (i <= n)
    }' "$expected"
}

grep -n '^    \$ hidupsctl-sim ' "$doc" | while IFS=: read -r number _; do
  command=$(sed -n "${number}p" "$doc" | sed 's/^    \$ //')
  # The indented lines below, blank ones within included, up to the next command or text.
  awk -v from="$((number + 1))" 'NR >= from {
      if (/^    \$ / || /^[^ ]/) exit
      if ($0 == "") { blanks++; next }
      while (blanks > 0) { print ""; blanks-- }
      print substr($0, 5)
    }' "$doc" >"$expected"
  sh -c "$command" >"$got" 2>&1
  if ! matches; then
    printf "FAIL: docs/cli.md:%s: %s\n" "$number" "$command"
    echo "  the example:"; sed 's/^/    /' "$expected"
    echo "  the run:"; sed 's/^/    /' "$got"
    echo fail >>"$got.failed"
  fi
done
if [ -e "$got.failed" ]; then rm -f "$got.failed"; exit 1; fi
echo "every example of docs/cli.md matches its run"
