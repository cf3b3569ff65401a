// The lock on POSIX systems, in the native and the simulated build: a mutex,
// statically initialised, so nothing runs when the library is loaded. (A
// std::mutex would bring in the C++ runtime's system_error path, and with it
// glibc symbols newer than the oldest glibc the libraries run on.)
#include <pthread.h>

#include "jni/call_lock.h"

namespace {

pthread_mutex_t nativeCalls = PTHREAD_MUTEX_INITIALIZER;

}  // namespace

void lockNativeCalls() { pthread_mutex_lock(&nativeCalls); }

void unlockNativeCalls() { pthread_mutex_unlock(&nativeCalls); }
