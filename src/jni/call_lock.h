// The one lock that serializes the native methods.
//
// The slot table, the slots' channels and (in the simulated build) the
// simulator are shared by every call and guarded by nothing else, so a host
// that calls from several threads at once must still get one call at a time.
// Each native method takes the lock first and gives it back last. The lock
// needs no setting up: it is ready when the library is loaded, and the
// library starts no thread. Each platform's build links one implementation.
#pragma once

// Waits until no other native method is running, then holds the lock.
void lockNativeCalls();
// Lets the next waiting call in.
void unlockNativeCalls();
