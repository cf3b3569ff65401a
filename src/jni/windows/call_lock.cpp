// The lock on Windows: a slim reader/writer lock held exclusively. It is
// initialised statically, so nothing runs when the DLL is loaded; the MinGW
// runtime of this build (win32 threads) has no std::mutex.
#include "jni/call_lock.h"

#include <windows.h>

namespace {

SRWLOCK nativeCalls = SRWLOCK_INIT;

}  // namespace

void lockNativeCalls() { AcquireSRWLockExclusive(&nativeCalls); }

void unlockNativeCalls() { ReleaseSRWLockExclusive(&nativeCalls); }
