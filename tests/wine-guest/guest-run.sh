#!/bin/sh
# Runs inside the wine guest, chrooted into the build machine's root under a
# tmpfs overlay: plays a fleet's units through a unit player (uhid-units, or
# usb-units for USB devices on vhci-hcd), then runs Windows programs under
# wine on them, all under one wineserver.
#   guest-run.sh UNIT_PLAYER FLEET BITS PREFIX PROGRAM...
# Each PROGRAM is a Windows program, or a shell script (*.sh) that runs them
# through the wine loader named in $WINE_LOADER; either is given two
# arguments: the file that takes commands for the player ("unplug 3", one a
# line, appended) and the file where the player writes what it did, and
# finds the fleet's path in HIDUPS_GUEST_FLEET and the player's name in
# HIDUPS_GUEST_UNITS. Prints
# "wine-guest: TAG PROGRAM ended with status N" after each, and the wall time
# of the whole. Every line the programs print is led by "[TAG] ", once the
# program has ended; TAG is $GUEST_TAG, by default BITS. wine's output goes
# to a file: on a terminal wine draws its console with cursor moves.
set -u
units=$1 fleet=$2 bits=$3 prefix=$4
shift 4
tag=${GUEST_TAG:-$bits}
case "$bits" in
  32) loader=/usr/lib/wine/wine ;;
  *) loader=/usr/lib/wine/wine64 ;;
esac
started=$(date +%s%N)

# On the guest's own tmpfs (/run), where tail -f sees each command at once.
channel=/run/hidups-units
mkdir -p "$channel"
: >"$channel/commands"
: >"$channel/log"
tail -n +1 -f "$channel/commands" | "$units" "$fleet" >"$channel/log" 2>&1 &
units_pid=$!
# A minute at most: far more than the units take on a loaded machine.
for _ in $(seq 600); do
  grep -q '^ready' "$channel/log" && break
  sleep 0.1
done
if ! grep -q '^ready' "$channel/log"; then
  echo "wine-guest: waited 60 s for the units to come up; $(basename "$units") said:"
  cat "$channel/log"
  exit 1
fi
# wine's HID bus hears of units plugged in later from the udev daemon, and
# adds a device for every event the daemon passes on, even for a unit it has
# listed already. So each run has a daemon of its own that starts once the
# units are there and ends before they go: it passes on only what the
# programs unplug and plug, and no late event of one run reaches the next.
# udevadm ignores requests in a chroot unless told it may take them.
export SYSTEMD_IGNORE_CHROOT=1
/lib/systemd/systemd-udevd --daemon
udevadm settle --timeout=30

export HIDUPS_GUEST_FLEET="$fleet" HIDUPS_GUEST_UNITS="${units##*/}"
export WINEPREFIX="$prefix" WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="mscoree,mshtml=" HOME=/tmp
unset DISPLAY WAYLAND_DISPLAY
# One wineserver for every program: a fresh one costs seconds under TCG.
wineserver -p
for program in "$@"; do
  # Into a file, not a pipe: wine's own processes, started by the first
  # program, keep its output open for as long as the wineserver lives.
  case "$program" in
    *.sh) WINE_LOADER=$loader sh "$program" 'Z:\run\hidups-units\commands' 'Z:\run\hidups-units\log' ;;
    *) "$loader" "$program" 'Z:\run\hidups-units\commands' 'Z:\run\hidups-units\log' ;;
  esac >"$channel/output" 2>&1
  status=$?
  sed -e 's/\r$//' -e "s/^/[$tag] /" "$channel/output"
  echo "wine-guest: $tag $(basename "$program") ended with status $status"
  # wine's HID bus holds one descriptor per unit, whatever the programs hold.
  # shellcheck disable=SC2010 # the links' targets are counted, not file names
  echo "wine-guest: hidraw descriptors open: $(ls -l /proc/[0-9]*/fd 2>/dev/null | grep -c /dev/hidraw)"
done
wineserver -k
wineserver -w
udevadm control --exit

# The units go before the next run plays its own.
echo quit >>"$channel/commands"
wait "$units_pid" 2>/dev/null || true
ended=$(date +%s%N)
echo "wine-guest: $tag programs took $(( (ended - started) / 1000000 )) ms"
