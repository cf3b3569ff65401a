// The lock on Linux, in the native and the simulated build: a std::mutex,
// constant-initialised, so nothing runs when the library is loaded.
#include "jni/call_lock.h"

#include <mutex>

namespace {

constinit std::mutex nativeCalls;

}  // namespace

void lockNativeCalls() { nativeCalls.lock(); }

void unlockNativeCalls() { nativeCalls.unlock(); }
