#!/bin/sh
# Prints a fleet file at every bound the reader keeps (src/fleet/fleet_file.h):
# the most units, each with the longest reports, the most queued strings,
# the most answers and the most strings in a reply, the first unit's strings
# at their longest, all within the most bytes a file holds. bench/run lists
# it with hidupsctl-sim and tells the peak memory.
#   at-every-bound.sh UNITS QUEUED ANSWERS SEGMENTS TEXT
# (the bounds: FLEET_MAX_UNITS, FLEET_MAX_QUEUED, FLEET_MAX_ANSWERS,
# FLEET_MAX_SEGMENTS, FLEET_MAX_TEXT)
set -eu
awk -v units="$1" -v queued="$2" -v answers="$3" -v segments="$4" -v text="$5" 'BEGIN {
  empty = ""
  for (i = 0; i < segments; i++) empty = empty " \"\""
  long = ""
  for (i = 0; i < text; i++) long = long "x"
  for (u = 0; u < units; u++) {
    print "unit"
    # Supported models, so that a scan places as many as it can and asks each.
    print "  vendor 0x0665"
    print "  product 0x5161"
    print "  input 65535"
    # Half take the library'\''s commands (output reports of up to 129 bytes), half have the longest.
    print "  output " (u % 2 == 0 ? 9 : 65535)
    print "  delay 0"
    if (u == 0) print "  path \"" long "\""
    line = "  queued"
    for (i = 0; i < queued; i++) line = line (u < 16 && i < 8 ? " \"" long "\"" : " \"\"")
    print line
    print "  answer \"SASV07?\\r\"" empty
    print "  answer any" empty
    for (i = 2; i < answers; i++) print "  answer \"" i "\" \"\""
    print "end"
  }
}'
