// A scan or search that takes longer than a second tells, on stderr when it
// is a terminal, which unit it is asking, of how many; nothing of it reaches
// a pipe, and --json and --trace show none. Both sessions call it from their
// wrappers of the platform (platform_wrap.h); its second is the session's
// (virtual in hidupsctl-sim).
#pragma once

#include <cstdint>

#include "command_line.h"

// Starts telling the progress of a scan (a search with --vid and --pid) that
// the options ask for, if stderr is a terminal and nothing else is shown there.
void progressBegin(const CliOptions& options);
// A unit's channel opens: the scan asks it next.
void progressAsking(const char* path);
// A transfer is waited for: the line shows once the scan has taken a second.
void progressWaiting();
// The scan is over: its line, if shown, is cleared.
void progressEnd();
