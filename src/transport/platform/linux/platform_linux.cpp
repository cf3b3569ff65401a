// The HID platform on Linux hidraw.
//
// Handles are pointers to small heap records, so 0 stays "none" and no handle
// is ever a bare file descriptor (fd 0 included). Overlapped transfers are
// modelled on non-blocking I/O: a write has ended when its call returns; a
// read either ends at once or stays pending on its event until a wait
// polls the device, hidCancelIo ends it, or the device handle is closed. Not
// thread-safe: it takes one call at a time, as the library's lock makes them.
#include "posix/monotonic_clock.h"
#include "transport/platform/hid_platform.h"
#include "transport/platform/linux/report_descriptor.h"

#include <linux/hidraw.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fts.h>
#include <new>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Tags tell the kinds of records apart behind a handle.
constexpr std::uint32_t DEVICE_TAG = 0x68446576;  // "hDev"
constexpr std::uint32_t EVENT_TAG = 0x68457674;   // "hEvt"
constexpr std::uint32_t SET_TAG = 0x68536574;     // "hSet"

constexpr const char* SYSFS_HIDRAW = "/sys/class/hidraw";
constexpr const char* NODE_PREFIX = "/dev/hidraw";

struct EventRecord;

struct DeviceRecord {
    std::uint32_t tag;
    int fd;
    ReportLengths lengths;      // from the descriptor, read once at the opening
    EventRecord* pendingEvent;  // the event of the read under way, or null
    std::uint8_t* pendingBuffer;
    std::uint32_t pendingLength;
    int transferError;  // the errno of the last transfer if it failed, else 0
};

struct EventRecord {
    std::uint32_t tag;
    bool signalled;
    DeviceRecord* pendingOn;  // the device whose read will signal this event
};

struct InterfaceSet {
    std::uint32_t tag;
    std::uint32_t count;
    std::uint32_t* numbers;  // hidraw minor numbers N of /dev/hidrawN, ascending
};

enum class ReadOutcome { DELIVERED, EMPTY, FAILED };

template <typename Record>
Record* recordOf(PlatformHandle handle, std::uint32_t tag) {
    if (handle == NO_HANDLE || handle == INVALID_HANDLE) {
        return nullptr;
    }
    // Every record starts with its tag.
    std::uint32_t found = 0;
    std::memcpy(&found, reinterpret_cast<const void*>(handle), sizeof found);
    return found == tag ? reinterpret_cast<Record*>(handle) : nullptr;
}

PlatformHandle asPlatformHandle(void* record) { return reinterpret_cast<PlatformHandle>(record); }

// --- sysfs -----------------------------------------------------------------

// Reads a small sysfs file into `text`, NUL-terminated; false when unreadable.
bool readSysfs(const char* path, char* text, std::size_t size) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    ssize_t n = read(fd, text, size - 1);
    close(fd);
    if (n < 0) {
        return false;
    }
    text[n] = '\0';
    return true;
}

// The device is a live HID device when its uevent names HID ids; the bus is
// not looked at, so Bluetooth, I2C and virtual devices list like USB ones.
bool hasHidId(std::uint32_t number) {
    char path[96];
    char text[1024];
    std::snprintf(path, sizeof path, "%s/hidraw%u/device/uevent", SYSFS_HIDRAW, number);
    if (!readSysfs(path, text, sizeof text)) {
        return false;
    }
    for (const char* line = text; line != nullptr && *line != '\0';) {
        unsigned bus = 0;
        unsigned vendor = 0;
        unsigned product = 0;
        if (std::sscanf(line, "HID_ID=%x:%x:%x", &bus, &vendor, &product) == 3) {
            return true;
        }
        line = std::strchr(line, '\n');
        line = line != nullptr ? line + 1 : nullptr;
    }
    return false;
}

// The device number of the character device at path, links followed, as
// stat() gives it. Since glibc 2.33 stat() is a symbol of that version; fts
// calls the C library's own stat and is as old as the oldest glibc the
// library runs on.
bool characterDevice(char* path, dev_t* device) {
    char* const paths[] = {path, nullptr};
    FTS* walk = fts_open(paths, FTS_LOGICAL | FTS_NOCHDIR, nullptr);
    if (walk == nullptr) {
        return false;
    }
    const FTSENT* node = fts_read(walk);
    const bool found = node != nullptr && node->fts_info == FTS_DEFAULT && S_ISCHR(node->fts_statp->st_mode);
    if (found) {
        *device = node->fts_statp->st_rdev;
    }
    fts_close(walk);
    return found;
}

// The node /dev/hidrawN must be the character device that sysfs names for
// hidrawN (majors are dynamic); a missing or stale node cannot reach it.
bool nodeMatches(std::uint32_t number) {
    char path[96];
    char text[32];
    std::snprintf(path, sizeof path, "%s/hidraw%u/dev", SYSFS_HIDRAW, number);
    unsigned major = 0;
    unsigned minor = 0;
    if (!readSysfs(path, text, sizeof text) || std::sscanf(text, "%u:%u", &major, &minor) != 2) {
        return false;
    }
    std::snprintf(path, sizeof path, "%s%u", NODE_PREFIX, number);
    dev_t device = 0;
    return characterDevice(path, &device) && device == makedev(major, minor);
}

bool parseHidrawName(const char* name, std::uint32_t* number) {
    if (std::strncmp(name, "hidraw", 6) != 0 || name[6] < '0' || name[6] > '9') {
        return false;
    }
    char* end = nullptr;
    unsigned long value = std::strtoul(name + 6, &end, 10);
    if (*end != '\0' || value > UINT32_MAX) {
        return false;
    }
    *number = static_cast<std::uint32_t>(value);
    return true;
}

bool appendNumber(InterfaceSet* set, std::uint32_t* capacity, std::uint32_t number) {
    if (set->count == *capacity) {
        std::uint32_t grown = *capacity == 0 ? 8 : *capacity * 2;
        void* more = std::realloc(set->numbers, grown * sizeof(std::uint32_t));
        if (more == nullptr) {
            return false;
        }
        set->numbers = static_cast<std::uint32_t*>(more);
        *capacity = grown;
    }
    // Insertion keeps the list ascending, so the order is hidraw0, hidraw1, ...
    std::uint32_t i = set->count++;
    for (; i > 0 && set->numbers[i - 1] > number; --i) {
        set->numbers[i] = set->numbers[i - 1];
    }
    set->numbers[i] = number;
    return true;
}

std::uint32_t memberNumber(const InterfaceData* data) {
    std::uint32_t number = 0;
    std::memcpy(&number, data->platformState, sizeof number);
    return number;
}

// --- descriptors -----------------------------------------------------------

// The whole descriptor from the HID device's sysfs file, found through the
// node's device numbers; the size read, or 0.
std::uint32_t readSysfsDescriptor(int fd, std::uint8_t* buffer, std::uint32_t size) {
    // The open node's own entry, so that the numbers are those of what fd reaches.
    char self[48];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    dev_t node = 0;
    if (!characterDevice(self, &node)) {
        return 0;
    }
    char path[96];
    std::snprintf(path, sizeof path, "/sys/dev/char/%u:%u/device/report_descriptor", major(node), minor(node));
    int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return 0;
    }
    std::uint32_t got = 0;
    for (;;) {
        ssize_t n = read(file, buffer + got, size - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0 || (got += static_cast<std::uint32_t>(n)) == size) {
            break;
        }
    }
    close(file);
    return got;
}

// HIDIOCGRDESC refuses a length above HID_MAX_DESCRIPTOR_SIZE - 1, so a
// descriptor of the full 4096 bytes can only be had from sysfs, which holds
// the same bytes.
bool readLengths(int fd, ReportLengths* lengths) {
    int size = 0;
    if (ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0 || size <= 0 || size > HID_MAX_DESCRIPTOR_SIZE) {
        return false;
    }
    hidraw_report_descriptor desc{};
    desc.size = static_cast<std::uint32_t>(size);
    if (ioctl(fd, HIDIOCGRDESC, &desc) < 0 &&
        readSysfsDescriptor(fd, desc.value, sizeof desc.value) != static_cast<std::uint32_t>(size)) {
        return false;
    }
    return parseReportLengths(desc.value, desc.size, lengths);
}

// --- device identity -------------------------------------------------------

// What tells one HID device from another behind the same node: its ids, and
// the sysfs device the node belongs to, whose name carries the HID core's
// instance number ("0003:0665:5161.000A"), new at every plug. Node names and
// device numbers are reused: a unit replugged gets the lowest free minor.
struct DeviceIdentity {
    hidraw_devinfo ids;
    char sysfsDevice[192];
};

bool identityOf(int fd, DeviceIdentity* identity) {
    *identity = DeviceIdentity{};
    if (ioctl(fd, HIDIOCGRAWINFO, &identity->ids) < 0) {
        return false;
    }
    char self[48];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    dev_t node = 0;
    if (!characterDevice(self, &node)) {
        return false;
    }
    char link[96];
    std::snprintf(link, sizeof link, "/sys/dev/char/%u:%u/device", major(node), minor(node));
    const ssize_t n = readlink(link, identity->sysfsDevice, sizeof identity->sysfsDevice - 1);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof identity->sysfsDevice - 1) {
        return false;
    }
    identity->sysfsDevice[n] = '\0';
    return true;
}

bool sameIdentity(const DeviceIdentity& a, const DeviceIdentity& b) {
    return a.ids.bustype == b.ids.bustype && a.ids.vendor == b.ids.vendor && a.ids.product == b.ids.product &&
           std::strcmp(a.sysfsDevice, b.sysfsDevice) == 0;
}

// The device the last probe handle reached, by its path. Discovery probes a
// unit (ids, capabilities), closes the probe and then opens the unit's
// channel on the same path, all within one interface set: the channel must
// reach the device the probe read, not one plugged in meanwhile under the
// same node. The next channel opening or the set's closing forgets it.
struct ProbedDevice {
    char path[PATH_MAX];
    DeviceIdentity identity;
};
ProbedDevice lastProbe{};

// Remembers what a probe handle reaches; a probe whose identity cannot be
// read leaves nothing to check against.
void rememberProbe(const char* path, int fd) {
    lastProbe = ProbedDevice{};
    const std::size_t length = std::strlen(path);
    if (length < sizeof lastProbe.path && identityOf(fd, &lastProbe.identity)) {
        std::memcpy(lastProbe.path, path, length + 1);
    }
}

// A channel on the path the last probe opened must reach the same device.
bool isProbedDevice(const char* path, int fd) {
    const ProbedDevice probed = lastProbe;
    lastProbe = ProbedDevice{};
    if (probed.path[0] == '\0' || std::strcmp(path, probed.path) != 0) {
        return true;
    }
    DeviceIdentity identity{};
    return identityOf(fd, &identity) && sameIdentity(identity, probed.identity);
}

// --- transfers -------------------------------------------------------------

void signal(EventRecord* event) {
    if (event != nullptr) {
        event->signalled = true;
    }
}

// Ends the read under way on the device, if any, and signals its event: the
// way a cancelled, failed or finished transfer ends.
void endPendingRead(DeviceRecord* device) {
    EventRecord* event = device->pendingEvent;
    if (event == nullptr) {
        return;
    }
    event->pendingOn = nullptr;
    device->pendingEvent = nullptr;
    device->pendingBuffer = nullptr;
    device->pendingLength = 0;
    signal(event);
}

// One non-blocking read of one report. hidraw gives unnumbered input reports
// without the ID byte, so a 0 is put in front; the rest of a
// short report is zeroed, as every report the caller sees is `length` long.
// The buffer is left alone unless a report is delivered; a failure keeps its errno.
ReadOutcome readReport(DeviceRecord* device, std::uint8_t* buffer, std::uint32_t length) {
    std::uint32_t offset = device->lengths.inputNumbered ? 0 : 1;
    ssize_t n = 0;
    errno = 0;
    do {
        n = read(device->fd, buffer + offset, length - offset);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return ReadOutcome::EMPTY;
    }
    if (n <= 0) {
        device->transferError = errno != 0 ? errno : EIO;  // EIO, ENODEV: the device is gone
        return ReadOutcome::FAILED;
    }
    if (offset == 1) {
        buffer[0] = 0;
    }
    std::uint32_t end = offset + static_cast<std::uint32_t>(n);
    std::memset(buffer + end, 0, length - end);
    return ReadOutcome::DELIVERED;
}

// Polls the devices of the events' reads until a report or a failure ends
// one of them, or the deadline passes; the lowest index signalled wins. An
// event with no read under way waits for nothing: with none, the wait just
// sleeps out its time.
std::uint32_t waitPending(EventRecord* const* events, std::uint32_t count, std::uint32_t timeoutMs) {
    std::int64_t deadline = monotonicMs() + timeoutMs;
    for (;;) {
        pollfd polled[MAX_WAIT_EVENTS];
        std::uint32_t owner[MAX_WAIT_EVENTS];
        nfds_t n = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            if (events[i]->signalled) {
                return WAIT_SIGNALLED + i;
            }
            if (events[i]->pendingOn != nullptr) {
                polled[n] = pollfd{events[i]->pendingOn->fd, POLLIN, 0};
                owner[n++] = i;
            }
        }
        std::int64_t left = deadline - monotonicMs();
        left = left < 0 ? 0 : (left > INT_MAX ? INT_MAX : left);
        int ready = poll(polled, n, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            return WAIT_ERROR;
        }
        if (ready == 0) {
            if (monotonicMs() < deadline) {
                continue;
            }
            return WAIT_TIMED_OUT;
        }
        for (nfds_t k = 0; k < n; ++k) {
            if (polled[k].revents == 0) {
                continue;
            }
            DeviceRecord* device = events[owner[k]]->pendingOn;
            // A report still queued after an unplug is read before the failure
            // shows, and a failure is read for its reason.
            if (readReport(device, device->pendingBuffer, device->pendingLength) == ReadOutcome::EMPTY) {
                if ((polled[k].revents & POLLIN) != 0) {
                    continue;
                }
                device->transferError = EIO;  // an error the read does not show
            }
            endPendingRead(device);
        }
    }
}

}  // namespace

// The platform's own record behind PreparsedData.
struct PreparsedData {
    ReportLengths lengths;
};

// --- Enumeration ---------------------------------------------------------

PlatformHandle hidOpenInterfaceSet() {
    InterfaceSet* set = new (std::nothrow) InterfaceSet{SET_TAG, 0, nullptr};
    if (set == nullptr) {
        return INVALID_HANDLE;
    }
    DIR* dir = opendir(SYSFS_HIDRAW);
    if (dir == nullptr) {
        // No hidraw class at all (module not loaded): an empty set, not a failure.
        if (errno == ENOENT) {
            return asPlatformHandle(set);  // NOLINT(clang-analyzer-cplusplus.NewDeleteLeaks): the handle owns it
        }
        delete set;
        return INVALID_HANDLE;
    }
    std::uint32_t capacity = 0;
    bool ok = true;
    for (dirent* entry = readdir(dir); ok && entry != nullptr; entry = readdir(dir)) {
        std::uint32_t number = 0;
        if (parseHidrawName(entry->d_name, &number) && hasHidId(number) && nodeMatches(number)) {
            ok = appendNumber(set, &capacity, number);
        }
    }
    closedir(dir);
    if (!ok) {
        hidCloseInterfaceSet(asPlatformHandle(set));
        return INVALID_HANDLE;  // NOLINT(clang-analyzer-cplusplus.NewDeleteLeaks): closing the set freed it
    }
    return asPlatformHandle(set);
}

bool hidEnumInterface(PlatformHandle set, std::uint32_t index, InterfaceData* data) {
    InterfaceSet* s = recordOf<InterfaceSet>(set, SET_TAG);
    if (s == nullptr || data == nullptr || index >= s->count) {
        return false;
    }
    std::memset(data->platformState, 0, sizeof data->platformState);
    std::memcpy(data->platformState, &s->numbers[index], sizeof s->numbers[index]);
    return true;
}

bool hidInterfaceDetailSize(PlatformHandle set, InterfaceData* data, std::uint32_t* size) {
    if (recordOf<InterfaceSet>(set, SET_TAG) == nullptr || data == nullptr || size == nullptr) {
        return false;
    }
    int length = std::snprintf(nullptr, 0, "%s%u", NODE_PREFIX, memberNumber(data));
    *size = static_cast<std::uint32_t>(length) + 1;
    return true;
}

// The detail record is the NUL-terminated node path itself.
bool hidReadInterfaceDetail(PlatformHandle set, InterfaceData* data, InterfaceDetail* detail, std::uint32_t size) {
    std::uint32_t needed = 0;
    if (detail == nullptr || !hidInterfaceDetailSize(set, data, &needed) || size < needed) {
        return false;
    }
    std::snprintf(reinterpret_cast<char*>(detail), size, "%s%u", NODE_PREFIX, memberNumber(data));
    return true;
}

const char* hidDetailPath(const InterfaceDetail* detail) { return reinterpret_cast<const char*>(detail); }

void hidCloseInterfaceSet(PlatformHandle set) {
    InterfaceSet* s = recordOf<InterfaceSet>(set, SET_TAG);
    if (s == nullptr) {
        return;
    }
    lastProbe = ProbedDevice{};
    std::free(s->numbers);
    s->tag = 0;
    delete s;
}

// --- Devices -------------------------------------------------------------

PlatformHandle hidOpenDevice(const char* path, bool overlapped) {
    int fd = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return INVALID_HANDLE;
    }
    // Another device under the probed node fails the channel as an opening
    // that failed: its ids and lengths are not those discovery read.
    if (overlapped && !isProbedDevice(path, fd)) {
        close(fd);
        return INVALID_HANDLE;
    }
    // A channel must know whether its reads carry the ID byte, and a probe is
    // opened to read the report lengths. An interface whose descriptor cannot
    // be read is of no use either way; failing its opening makes a scan skip
    // it and go on, where a failed capability read would end the scan.
    ReportLengths lengths{};
    if (!readLengths(fd, &lengths)) {
        close(fd);
        return INVALID_HANDLE;
    }
    DeviceRecord* device = new (std::nothrow) DeviceRecord{DEVICE_TAG, fd, lengths, nullptr, nullptr, 0, 0};
    if (device == nullptr) {
        close(fd);
        return INVALID_HANDLE;
    }
    if (!overlapped) {
        rememberProbe(path, fd);
    }
    return asPlatformHandle(device);
}

bool hidGetAttributes(PlatformHandle probe, HidAttributes* attributes) {
    DeviceRecord* device = recordOf<DeviceRecord>(probe, DEVICE_TAG);
    hidraw_devinfo info{};
    if (device == nullptr || attributes == nullptr || ioctl(device->fd, HIDIOCGRAWINFO, &info) < 0) {
        return false;
    }
    // The kernel hands the ids out as signed 16-bit values.
    attributes->vendorId = static_cast<std::uint16_t>(info.vendor);
    attributes->productId = static_cast<std::uint16_t>(info.product);
    attributes->versionNumber = 0;  // hidraw does not tell it, and nothing reads it
    return true;
}

bool hidGetPreparsedData(PlatformHandle probe, PreparsedData** data) {
    DeviceRecord* device = recordOf<DeviceRecord>(probe, DEVICE_TAG);
    if (device == nullptr || data == nullptr) {
        return false;
    }
    *data = new (std::nothrow) PreparsedData{device->lengths};
    return *data != nullptr;
}

std::int32_t hidGetCaps(PreparsedData* data, HidCaps* caps) {
    if (data == nullptr || caps == nullptr) {
        return HID_STATUS_INVALID_PREPARSED_DATA;
    }
    caps->usage = data->lengths.usage;
    caps->usagePage = data->lengths.usagePage;
    caps->inputReportByteLength = data->lengths.inputLength;
    caps->outputReportByteLength = data->lengths.outputLength;
    caps->featureReportByteLength = data->lengths.featureLength;
    caps->outputReportId = data->lengths.outputReportId;
    return HID_STATUS_SUCCESS;
}

void hidFreePreparsedData(PreparsedData* data) { delete data; }

// --- Events --------------------------------------------------------------

PlatformHandle hidCreateEvent() {
    EventRecord* event = new (std::nothrow) EventRecord{EVENT_TAG, true, nullptr};
    return event == nullptr ? NO_HANDLE : asPlatformHandle(event);
}

bool hidResetEvent(PlatformHandle event) {
    EventRecord* e = recordOf<EventRecord>(event, EVENT_TAG);
    if (e == nullptr) {
        return false;
    }
    e->signalled = false;
    return true;
}

std::uint32_t hidWaitEvent(PlatformHandle event, std::uint32_t timeoutMs) {
    return hidWaitEvents(&event, 1, timeoutMs);
}

std::uint32_t hidWaitEvents(const PlatformHandle* events, std::uint32_t count, std::uint32_t timeoutMs) {
    if (events == nullptr || count == 0 || count > MAX_WAIT_EVENTS) {
        return WAIT_ERROR;
    }
    EventRecord* records[MAX_WAIT_EVENTS];
    for (std::uint32_t i = 0; i < count; ++i) {
        records[i] = recordOf<EventRecord>(events[i], EVENT_TAG);
        if (records[i] == nullptr) {
            return WAIT_ERROR;
        }
    }
    return waitPending(records, count, timeoutMs);
}

std::uint64_t hidClockMs() { return static_cast<std::uint64_t>(monotonicMs()); }

// --- Transfers -----------------------------------------------------------

bool hidWriteReport(PlatformHandle device, const std::uint8_t* report, std::uint32_t length, std::uint32_t* count,
                    Overlapped* ov) {
    DeviceRecord* d = recordOf<DeviceRecord>(device, DEVICE_TAG);
    if (d == nullptr) {
        return false;
    }
    d->transferError = EINVAL;
    if (report == nullptr || ov == nullptr) {
        return false;
    }
    EventRecord* event = recordOf<EventRecord>(ov->event, EVENT_TAG);
    if (event != nullptr) {
        event->signalled = false;
    }
    // hidraw takes the report-ID byte first whether or not the device numbers
    // its output reports (USB drops a leading 0), so the report goes out
    // exactly as given. The node is non-blocking, but hidraw's write is not:
    // it waits until the device has taken the report, on USB up to the USB
    // core's time-out (KERNEL_USB_WRITE_TIMEOUT_MS) for an OUT endpoint that
    // never accepts it. No bound
    // of the caller's can shorten that wait; it ends before this returns.
    ssize_t n = 0;
    do {
        n = write(d->fd, report, length);
    } while (n < 0 && errno == EINTR);
    bool written = n == static_cast<ssize_t>(length);
    d->transferError = written ? 0 : (n < 0 ? errno : EIO);
    if (count != nullptr) {
        *count = written ? length : 0;
    }
    signal(event);
    return written;
}

bool hidReadReport(PlatformHandle device, std::uint8_t* buffer, std::uint32_t length, std::uint32_t* bytesRead,
                   Overlapped* ov) {
    DeviceRecord* d = recordOf<DeviceRecord>(device, DEVICE_TAG);
    EventRecord* event = ov != nullptr ? recordOf<EventRecord>(ov->event, EVENT_TAG) : nullptr;
    // Without an event a read that has to wait could never end.
    if (d == nullptr) {
        return false;
    }
    d->transferError = EINVAL;
    if (buffer == nullptr || length < 2 || event == nullptr) {
        return false;
    }
    d->transferError = 0;
    endPendingRead(d);
    if (event->pendingOn != nullptr) {
        endPendingRead(event->pendingOn);
    }
    event->signalled = false;
    if (bytesRead != nullptr) {
        *bytesRead = 0;
    }
    ReadOutcome outcome = readReport(d, buffer, length);
    if (outcome == ReadOutcome::EMPTY) {
        d->pendingEvent = event;
        d->pendingBuffer = buffer;
        d->pendingLength = length;
        event->pendingOn = d;
        return false;
    }
    signal(event);
    if (outcome == ReadOutcome::FAILED) {
        return false;
    }
    if (bytesRead != nullptr) {
        *bytesRead = length;
    }
    return true;
}

bool hidTransferFailed(PlatformHandle device, Overlapped* /*ov*/, char* reason, std::uint32_t size) {
    // hidraw's transfers end in the procedures above, so the device keeps the last one's outcome.
    const DeviceRecord* d = recordOf<DeviceRecord>(device, DEVICE_TAG);
    const int error = d != nullptr ? d->transferError : EBADF;
    if (error == 0) {
        return false;
    }
    std::snprintf(reason, size, "%s", std::strerror(error));
    return true;
}

bool hidCancelIo(PlatformHandle device, Overlapped* /*ov*/) {
    DeviceRecord* d = recordOf<DeviceRecord>(device, DEVICE_TAG);
    if (d == nullptr) {
        return false;
    }
    // Ending a read here is immediate: nothing else can still write the buffer.
    endPendingRead(d);
    return true;
}

// Only a read waits in the background; a write has ended when its call returns.
bool hidTransferEnded(PlatformHandle /*device*/, Overlapped* ov) {
    const EventRecord* event = ov != nullptr ? recordOf<EventRecord>(ov->event, EVENT_TAG) : nullptr;
    return event == nullptr || event->pendingOn == nullptr;
}

bool hidCloseHandle(PlatformHandle handle) {
    if (DeviceRecord* d = recordOf<DeviceRecord>(handle, DEVICE_TAG)) {
        endPendingRead(d);
        close(d->fd);
        d->tag = 0;
        delete d;
        return true;
    }
    if (EventRecord* e = recordOf<EventRecord>(handle, EVENT_TAG)) {
        // A read still waiting to signal this event ends with it.
        if (e->pendingOn != nullptr) {
            endPendingRead(e->pendingOn);
        }
        e->tag = 0;
        delete e;
        return true;
    }
    return false;
}
