#include "uhid_device.h"

#include "unit_descriptor.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::uint16_t BUS_USB_ID = 0x03;

bool writeEvent(int fd, const uhid_event& event) {
    ssize_t n = 0;
    do {
        n = write(fd, &event, sizeof event);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof event);
}

// Cuts text that is too long and still ends it with a zero byte. A shortened uniq would no longer
// equal the full string that findHidrawNode searches for.
void copyText(std::uint8_t* to, std::size_t size, const char* text) {
    std::snprintf(reinterpret_cast<char*>(to), size, "%s", text);
}

}  // namespace

int uhidCreate(const SimUnit& unit, const char* name, const char* uniq) {
    // Non-blocking, so that a caller can read events until none is left without stalling.
    int fd = open("/dev/uhid", O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return -1;
    }
    uhid_event event{};
    event.type = UHID_CREATE2;
    uhid_create2_req& req = event.u.create2;
    copyText(req.name, sizeof req.name, name);
    copyText(req.phys, sizeof req.phys, "uhid-units");
    copyText(req.uniq, sizeof req.uniq, uniq);
    req.rd_size = static_cast<std::uint16_t>(buildUnitDescriptor(unit, req.rd_data));
    req.bus = BUS_USB_ID;
    req.vendor = unit.vendorId;
    req.product = unit.productId;
    req.version = unit.versionNumber;
    if (!writeEvent(fd, event)) {
        // close may overwrite errno, and the caller reports the reason the write failed.
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

bool uhidSendInput(int fd, const std::uint8_t* data, std::size_t size) {
    uhid_event event{};
    if (size > sizeof event.u.input2.data) {
        return false;
    }
    event.type = UHID_INPUT2;
    event.u.input2.size = static_cast<std::uint16_t>(size);
    std::memcpy(event.u.input2.data, data, size);
    return writeEvent(fd, event);
}

bool uhidRefuseRequest(int fd, const uhid_event& request) {
    uhid_event event{};
    // Any type other than a get is answered as a set, so pass only these two. The copied id pairs
    // the reply with its request.
    if (request.type == UHID_GET_REPORT) {
        event.type = UHID_GET_REPORT_REPLY;
        event.u.get_report_reply.id = request.u.get_report.id;
        event.u.get_report_reply.err = EIO;
    } else {
        event.type = UHID_SET_REPORT_REPLY;
        event.u.set_report_reply.id = request.u.set_report.id;
        event.u.set_report_reply.err = EIO;
    }
    return writeEvent(fd, event);
}

bool uhidReadEvent(int fd, uhid_event* event) {
    ssize_t n = 0;
    do {
        n = read(fd, event, sizeof *event);
    } while (n < 0 && errno == EINTR);
    return n > 0;
}
