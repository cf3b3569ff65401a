# shellcheck shell=sh
# Shell functions for the examples of docs/cli.md, sourced by docs_examples.sh
# on the build machine and by the kernel guest's hidupsctl_guest.sh. An
# example is a line "    $ COMMAND" (or "    # COMMAND", run as root) and the
# indented lines below it; a line "    ..." stands for any lines.

# docs_block DOC NUMBER: the lines of the example whose command is on line
# NUMBER, unindented, blank ones within included, up to the next command or text.
docs_block() {
  awk -v from="$(($2 + 1))" 'NR >= from {
      if (/^    \$ / || /^[^ ]/) exit
      if ($0 == "") { blanks++; next }
      while (blanks > 0) { print ""; blanks-- }
      print substr($0, 5)
    }' "$1"
}

# docs_matches EXPECTED GOT: whether the output in file GOT is the example in
# file EXPECTED, "..." matching any lines.
docs_matches() {
  awk -v got="$2" '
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
    }' "$1"
}
