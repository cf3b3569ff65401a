/*
 * Stands in where no system can tell more: no ids, no advice, nothing missing.
 */
#include "node_access.h"

bool readNodeIds(const std::string&, HidAttributes*) { return false; }

// Access rights are never the cause, so runList prints no advice.
std::string whyNotOpened(const std::string&, bool* permission) {
    *permission = false;
    return "it refused to be opened";
}

std::string accessAdvice() { return {}; }

std::string platformMissing() { return {}; }

std::string unitChecks() {
    return "Check that the fleet file gives a unit one of these ids, as 'vendor 0x0665' and\n"
           "'product 0x5161'.\n";
}
