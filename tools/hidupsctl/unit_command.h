// send, watch and record: one unit, found as the options say, and its replies.
#pragma once

#include <cstdint>
#include <string>

#include "command_line.h"

// Finds the unit the options name (its slot in *index), or says on stderr why
// not, naming the supported units that cannot be opened. EXIT_OK when found.
int startUnit(const CliOptions& options, std::int32_t* index);

std::string describeSlot(std::int32_t index);

// record's waits: reports that arrive this soon after its channel opened were
// queued before; a reply that has begun may pause this long before its CR.
constexpr std::uint32_t RECORD_QUEUED_WAIT_MS = 100;
constexpr std::uint32_t RECORD_REPLY_PAUSE_MS = 5000;

int runSend(const CliOptions& options);
int runWatch(const CliOptions& options);
int runRecord(const CliOptions& options);
