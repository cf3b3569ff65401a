// A recorded unit's reports as the strings of a fleet file, within its bounds.
#pragma once

#include <cstddef>
#include <vector>

#include "fleet/unit_model.h"

// `reports` holds one segment per report (its data bytes, trailing zeros
// left out, and its pause). When they are more than `limit`, a report with no
// pause joins the string before it, padded to whole reports with the zeros
// left out: the replay cuts that string into the same reports. Past the limit
// still, the rest is left out, and *left counts it.
std::vector<SimSegment> fleetSegments(std::vector<SimSegment> reports, std::size_t dataPerReport, std::size_t limit,
                                      std::size_t* left);
