#include "vhci_port.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr const char* VHCI_DIR = "/sys/devices/platform/vhci_hcd.0";
// The most controllers the status files are looked for on (status, status.1, ...).
constexpr int MAX_CONTROLLERS = 8;
// A port with no device on it (the kernel's VDEV_ST_NULL).
constexpr unsigned PORT_FREE = 4;

bool writeSysfs(const char* name, const char* text) {
    char path[128];
    std::snprintf(path, sizeof path, "%s/%s", VHCI_DIR, name);
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const auto length = static_cast<ssize_t>(std::strlen(text));
    bool written = write(fd, text, static_cast<std::size_t>(length)) == length;
    int saved = errno;
    close(fd);
    errno = saved;
    return written;
}

// The first free port of the USB 2 hub in one status file, or -1.
int freePortIn(std::FILE* status) {
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
        char hub[4] = {};
        unsigned port = 0;
        unsigned state = 0;
        if (std::sscanf(line, "%3s %u %u", hub, &port, &state) == 3 && std::strcmp(hub, "hs") == 0 &&
            state == PORT_FREE) {
            return static_cast<int>(port);
        }
    }
    return -1;
}

}  // namespace

int freeVhciPort() {
    for (int controller = 0; controller < MAX_CONTROLLERS; ++controller) {
        char path[128];
        if (controller == 0) {
            std::snprintf(path, sizeof path, "%s/status", VHCI_DIR);
        } else {
            std::snprintf(path, sizeof path, "%s/status.%d", VHCI_DIR, controller);
        }
        std::FILE* status = std::fopen(path, "re");
        if (status == nullptr) {
            errno = controller == 0 ? ENOENT : EBUSY;
            return -1;
        }
        int port = freePortIn(status);
        std::fclose(status);
        if (port >= 0) {
            return port;
        }
    }
    errno = EBUSY;
    return -1;
}

bool attachToVhci(int port, int socket, std::uint32_t devid, std::uint32_t speed) {
    char text[64];
    std::snprintf(text, sizeof text, "%d %d %u %u", port, socket, devid, speed);
    return writeSysfs("attach", text);
}
