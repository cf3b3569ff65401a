// send and watch: one unit, found as the options say, and its replies.
#pragma once

#include "command_line.h"

int runSend(const CliOptions& options);
int runWatch(const CliOptions& options);
