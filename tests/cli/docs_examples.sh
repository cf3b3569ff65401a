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
failures=0 examples=0
PATH=$build:$PATH
export PATH
cd "$source" || exit 1
# shellcheck source=tests/cli/docs_blocks.sh
. "$source/tests/cli/docs_blocks.sh"

grep -n '^    \$ hidupsctl-sim ' "$doc" | while IFS=: read -r number _; do
  command=$(sed -n "${number}p" "$doc" | sed 's/^    \$ //')
  docs_block "$doc" "$number" >"$expected"
  sh -c "$command" >"$got" 2>&1
  if ! docs_matches "$expected" "$got"; then
    printf "FAIL: docs/cli.md:%s: %s\n" "$number" "$command"
    echo "  the example:"; sed 's/^/    /' "$expected"
    echo "  the run:"; sed 's/^/    /' "$got"
    echo fail >>"$got.failed"
  fi
done
if [ -e "$got.failed" ]; then rm -f "$got.failed"; exit 1; fi
echo "every example of docs/cli.md matches its run"
