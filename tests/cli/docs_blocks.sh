# shellcheck shell=sh
# Shell functions for the two kinds of checked text in the docs, so that no
# doc holds output or a fact by hand:
# - examples, real runs: a line "    $ COMMAND" (or "    # COMMAND", run as
#   root) and the indented lines below it, its output; a line "    ..."
#   stands for any lines. docs_examples.sh runs those of hidupsctl-sim on the
#   build machine, the kernel guest's hidupsctl_guest.sh those of hidupsctl.
# - generated blocks, facts the code holds: the lines between
#   "<!-- generated: NAME -->" and "<!-- end -->" (in a file whose comments
#   start with '#': "# generated: NAME" and "# end"), which are exactly what
#   "docs-blocks NAME" prints (tools/docs-blocks). scripts/docs-blocks writes
#   them, and the ctest docs_generated_blocks checks them.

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

# generated_blocks FILE: "LINE NAME" for each generated block's start marker.
generated_blocks() {
  awk '/^(<!-- |# )generated: [a-z0-9-]+( -->)?$/ {
      name = $0
      sub(/^(<!-- |# )generated: /, "", name)
      sub(/ -->$/, "", name)
      print NR, name
    }' "$1"
}

# generated_text FILE LINE: the lines of the block whose start marker is on
# line LINE, up to its end marker; fails when it has none.
generated_text() {
  awk -v from="$2" 'NR > from {
      if (/^(<!-- |# )end( -->)?$/) { ended = 1; exit }
      print
    }
    END { exit !ended }' "$1"
}
