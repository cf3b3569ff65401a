/*
 * Opens a C runtime descriptor, then wraps it in a stream.
 */
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "transport/platform/sim/trace_file.h"

std::FILE* openTraceFile(const char* path) {
    const int fd = _open(path, _O_WRONLY | _O_APPEND | _O_CREAT | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    std::FILE* file = _fdopen(fd, "a");
    // The stream owns fd only once _fdopen succeeds.
    if (file == nullptr) _close(fd);
    return file;
}
