/*
 * Opens a descriptor, then wraps it in a stdio stream.
 */
#include <fcntl.h>
#include <unistd.h>

#include "transport/platform/sim/trace_file.h"

std::FILE* openTraceFile(const char* path) {
    constexpr mode_t FILE_MODE = 0666;  // as fopen creates files, before the umask
    // Setting O_CLOEXEC at open leaves no gap for another thread's fork and exec.
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, FILE_MODE);
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "a");
    if (file == nullptr) close(fd);
    return file;
}
