// A piece of work run on a thread of its own, for the Windows test programs
// that make a call from another thread than the one that started a transfer.
#pragma once

#include <windows.h>

struct ThreadWork {
    void (*work)(void*);
    void* arg;
};

inline DWORD WINAPI runThreadWork(LPVOID arg) {
    auto* job = static_cast<ThreadWork*>(arg);
    job->work(job->arg);
    return 0;
}

// Starts `job` (which must outlive the thread) on a new thread; the caller
// waits for the handle and closes it.
inline HANDLE startThreadWork(ThreadWork* job) { return CreateThread(nullptr, 0, runThreadWork, job, 0, nullptr); }
