/*
 * Gives fixed answers without looking at any node: no ids, no advice, no permission problem.
 */
#include "node_access.h"

bool readNodeIds(const std::string&, HidAttributes*) { return false; }

std::string whyNotOpened(const std::string&, bool* permission) {
    *permission = false;
    return "it refused to be opened";
}

std::string accessAdvice() { return {}; }

std::string platformMissing() { return {}; }
