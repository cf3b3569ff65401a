#!/usr/bin/env python3
"""Picks a small seed set from a libFuzzer merge control file: greedily, the
files that together reach every coverage edge the whole corpus reaches, each
time the one adding the most edges (then the most features). Prints their
paths, one a line.

usage: pick_seeds.py CONTROL_FILE
"""
import sys


def main(path):
    lines = open(path).read().split("\n")
    count = int(lines[0])
    files = lines[2:2 + count]
    features, edges = {}, {}
    for line in lines[2 + count:]:
        parts = line.split()
        if parts and parts[0] in ("FT", "COV"):
            (features if parts[0] == "FT" else edges)[int(parts[1])] = set(parts[2:])
    wanted = set().union(*edges.values()) if edges else set()
    reached, seen, chosen = set(), set(), []
    while reached != wanted:
        best = max(edges, key=lambda i: (len(edges[i] - reached), len(features.get(i, set()) - seen)))
        chosen.append(best)
        reached |= edges[best]
        seen |= features.get(best, set())
    for index in chosen:
        print(files[index])


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
