// Proof that the baselines do the library's job with the library's platform
// calls: same replies, same serial numbers, and the same platform operations
// in the same order. The benchmark programs refuse to run without it.
#pragma once

// False, with the difference on stderr, when a baseline does not match.
bool baselinesMatch();
