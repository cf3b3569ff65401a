#!/bin/sh
# The examples of docs/cli.md are real runs: each block that starts with
# "    $ hidupsctl-sim ..." is run again from the source folder (stderr with
# stdout) and must print the indented lines below it (docs_blocks.sh). The
# examples of the native hidupsctl are run in the kernel guest
# (tests/kernel/hidupsctl_guest.sh).
# usage: docs_examples.sh BUILD_DIR SOURCE_DIR
set -u
build=$1 source=$2
doc=$source/docs/cli.md
expected=$(mktemp) got=$(mktemp)
trap 'rm -f "$expected" "$got"' EXIT
failures=0
PATH=$build:$PATH
export PATH
cd "$source" || exit 1
# shellcheck source=tests/cli/docs_blocks.sh
. "$source/tests/cli/docs_blocks.sh"

# The examples' line numbers, as words: the loop runs in this shell, and counts.
numbers=$(grep -n '^    \$ hidupsctl-sim ' "$doc" | cut -d: -f1)
for number in $numbers; do
  command=$(sed -n "${number}p" "$doc" | sed 's/^    \$ //')
  docs_block "$doc" "$number" >"$expected"
  sh -c "$command" >"$got" 2>&1
  if ! docs_matches "$expected" "$got"; then
    printf "FAIL: docs/cli.md:%s: %s\n" "$number" "$command"
    echo "  the example:"; sed 's/^/    /' "$expected"
    echo "  the run:"; sed 's/^/    /' "$got"
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] || exit 1
echo "every example of docs/cli.md matches its run"
