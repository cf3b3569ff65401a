// The unit player of the wine guest, reached through two files that
// guest-run.sh gives it: it reads its commands from COMMANDS (appended to)
// and writes what it did to LOG.
#pragma once

#include "unit_player_link.h"

// Names the two files; the lines the log holds already are passed over.
void useUnitPlayerFiles(const char* commands, const char* log);
