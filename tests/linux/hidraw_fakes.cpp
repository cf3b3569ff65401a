/*
 * Plays HID units as Linux hidraw nodes in memory, by answering the libc and heap calls that the
 * linker redirects to the wrappers below. playHidraw arms the fakes; from then on a path or
 * descriptor leads to an entry of `played`, whose behaviour hears the reports written and yields
 * the reports read, on a clock that moves only when a write, a poll or letHidrawTimePass moves it.
 * Wrappers that can fail first go through failing(), which numbers the call and may pick it as the
 * faulty one. Misuse is noted in `broken`, and hidrawHeld reports what was not given back. The
 * state is plain globals without a lock, so calls must come from one thread.
 */
#include "hidraw_fakes.h"

#include <linux/hidraw.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fts.h>
#include <map>
#include <new>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>

#include "fleet/unit_behaviour.h"
#include "unit_descriptor.h"

// The real calls and their stand-ins, by the names ld --wrap gives them.
#define REAL(name) asm("__real_" #name)
// With --wrap=open the linker sends calls of open to __wrap_open and resolves __real_open to the
// libc's own, so a wrapper must call its real* twin: a plain call would come back to the wrapper.
#define WRAPPER(name) asm("__wrap_" #name)
int realOpen(const char* path, int flags, ...) REAL(open);
ssize_t realRead(int fd, void* buffer, std::size_t size) REAL(read);
ssize_t realWrite(int fd, const void* buffer, std::size_t size) REAL(write);
int realIoctl(int fd, unsigned long request, ...) REAL(ioctl);
int realPoll(pollfd* fds, nfds_t count, int timeoutMs) REAL(poll);
int realClose(int fd) REAL(close);
DIR* realOpendir(const char* path) REAL(opendir);
dirent* realReaddir(DIR* dir) REAL(readdir);
int realClosedir(DIR* dir) REAL(closedir);
FTS* realFtsOpen(char* const* paths, int options, int (*compare)(const FTSENT**, const FTSENT**)) REAL(fts_open);
FTSENT* realFtsRead(FTS* walk) REAL(fts_read);
int realFtsClose(FTS* walk) REAL(fts_close);
int realClockGettime(clockid_t clock, timespec* now) REAL(clock_gettime);
ssize_t realReadlink(const char* path, char* target, std::size_t size) REAL(readlink);
void* realMalloc(std::size_t size) REAL(malloc);
void* realCalloc(std::size_t count, std::size_t size) REAL(calloc);
void* realRealloc(void* block, std::size_t size) REAL(realloc);
void realFree(void* block) REAL(free);
// The C++ heap's calls by their mangled names, which depend on the width of
// size_t: the build names them (HIDUPS_NOTHROW_NEW, HIDUPS_SIZED_DELETE).
void* realNothrowNew(std::size_t size, const std::nothrow_t& tag) __asm__("__real_" HIDUPS_NOTHROW_NEW);
void realSizedDelete(void* block, std::size_t size) __asm__("__real_" HIDUPS_SIZED_DELETE);
// This form takes no size_t, so its mangled name is the same at either width and can be written
// out.
void realDelete(void* block) __asm__("__real__ZdlPv");
void* wrapNothrowNew(std::size_t size, const std::nothrow_t& tag) __asm__("__wrap_" HIDUPS_NOTHROW_NEW);
void wrapSizedDelete(void* block, std::size_t size) __asm__("__wrap_" HIDUPS_SIZED_DELETE);
void wrapDelete(void* block) __asm__("__wrap__ZdlPv");
// The asm label stands on these first declarations; the definitions further down carry none and
// take it from here.
int wrapOpen(const char* path, int flags, ...) WRAPPER(open);
ssize_t wrapRead(int fd, void* buffer, std::size_t size) WRAPPER(read);
ssize_t wrapWrite(int fd, const void* buffer, std::size_t size) WRAPPER(write);
int wrapIoctl(int fd, unsigned long request, ...) WRAPPER(ioctl);
int wrapPoll(pollfd* polled, nfds_t count, int timeoutMs) WRAPPER(poll);
int wrapClose(int fd) WRAPPER(close);
DIR* wrapOpendir(const char* path) WRAPPER(opendir);
dirent* wrapReaddir(DIR* dir) WRAPPER(readdir);
int wrapClosedir(DIR* dir) WRAPPER(closedir);
FTS* wrapFtsOpen(char* const* paths, int options, int (*compare)(const FTSENT**, const FTSENT**)) WRAPPER(fts_open);
FTSENT* wrapFtsRead(FTS* walk) WRAPPER(fts_read);
int wrapFtsClose(FTS* walk) WRAPPER(fts_close);
int wrapClockGettime(clockid_t clock, timespec* now) WRAPPER(clock_gettime);
ssize_t wrapReadlink(const char* path, char* target, std::size_t size) WRAPPER(readlink);
void* wrapMalloc(std::size_t size) WRAPPER(malloc);
void* wrapCalloc(std::size_t count, std::size_t size) WRAPPER(calloc);
void* wrapRealloc(void* block, std::size_t size) WRAPPER(realloc);
void wrapFree(void* block) WRAPPER(free);

namespace {

constexpr unsigned HIDRAW_MAJOR = 243;
// Parts the played descriptors from the kernel's: the wrappers hand a lower number to the real
// call even when armed.
constexpr int FIRST_FAKE_FD = 1000;
constexpr unsigned BUS_USB = 3;

// The unit's index in `played` is also its node number: played[2] is /dev/hidraw2 and minor number
// 2.
struct PlayedUnit {
    SimUnit unit;
    UnitBehaviour behaviour;
    bool plugged;
    unsigned instance;  // the HID core's instance number, new at every plug
};

struct FakeFd {
    int unit;          // the node's unit, -1 for a sysfs file
    std::string text;  // a sysfs file's content
    // Moves on only for sysfs files; a node's reads take whole reports instead.
    std::size_t offset;
};

// While false, every wrapper passes its call on, and heap blocks are not recorded.
bool armed = false;
// Kept as given, so that restartHidraw can build `played` anew from it.
std::vector<SimUnit> fleet;
std::vector<PlayedUnit> played;
// Not set back by a restart, so the monotonic clock the library sees never runs backwards.
std::uint64_t nowMs = 0;
std::map<int, FakeFd> fds;
// Only counts up, across restarts too, so a descriptor kept after its close is reported as not
// open and not taken for a newer file.
int nextFd = FIRST_FAKE_FD;
int openDirs = 0;
int openWalks = 0;
// Blocks handed out while armed and not yet freed, by address.
std::map<void*, std::size_t> blocks;
std::vector<std::string> broken;

// The folder and walk handed out; their state.
int dirToken = 0;
// Index in `played` where the next readdir goes on looking. There is one such position, so opening
// the folder again rewinds it.
std::size_t dirNext = 0;
int walkToken = 0;
std::string walkPath;
FTSENT walkEntry{};
struct stat walkStat {};
dirent dirEntry{};

// Counted calls since restartHidrawCalls; `names` grows in step with it, so call n has its name at
// names[n - 1].
int calls = 0;
std::vector<const char*> names;
// Number of the call to fail. Counting starts at 1, so 0 matches none.
int faultCall = 0;
int faultError = 0;

// Each call's outcomes: an errno, or 0 for a failure that sets none.
struct Way {
    const char* name;
    int error;
};
// The keys must be the very strings the wrappers pass to failing(), since failHidrawCall looks its
// fault up by that name. Calls without an entry, such as closedir or clock_gettime, are not
// counted and cannot be made to fail.
const std::map<std::string, std::vector<Way>> OUTCOMES = {
    {"open", {{"EACCES", EACCES}, {"EBUSY", EBUSY}, {"ENOENT", ENOENT}}},
    {"read", {{"EIO", EIO}, {"ENODEV", ENODEV}}},
    {"write", {{"EIO", EIO}, {"ETIMEDOUT", ETIMEDOUT}, {"EPIPE", EPIPE}}},
    {"ioctl", {{"EINVAL", EINVAL}, {"EIO", EIO}}},
    {"poll", {{"ENOMEM", ENOMEM}, {"EINTR", EINTR}}},
    {"close", {{"EIO (closed all the same)", EIO}}},
    {"opendir", {{"EACCES", EACCES}, {"ENOENT", ENOENT}}},
    {"readdir", {{"an early end", 0}}},
    {"readlink", {{"EACCES", EACCES}, {"ENOENT", ENOENT}}},
    {"fts_open", {{"ENOMEM", ENOMEM}}},
    {"fts_read", {{"nothing", 0}}},
    {"malloc", {{"NULL", ENOMEM}}},
    {"calloc", {{"NULL", ENOMEM}}},
    {"realloc", {{"NULL", ENOMEM}}},
    {"operator new", {{"NULL", ENOMEM}}},
};

// Counts a call; true when it is the one to fail, with errno set to the fault's.
bool failing(const char* call) {
    ++calls;
    names.push_back(call);
    // Compared for equality, so the fault strikes one call and the calls after it work again.
    if (calls != faultCall) return false;
    errno = faultError;
    return true;
}

void breakRule(const std::string& rule) { broken.push_back(rule); }

// Whether `path` is `format` with a number in it (the one %u), and which:
// the path is made again from the number and compared whole.
bool scanNumber(const char* path, const char* format, unsigned* number) {
    // Starts at the first digit in the path, so a format may have none before its %u.
    const char* digits = std::strpbrk(path, "0123456789");
    if (digits == nullptr || std::sscanf(digits, "%u", number) != 1) return false;
    char made[128];
    std::snprintf(made, sizeof made, format, *number);
    // "/dev/hidraw2" gives 2 and matches; "/dev/hidraw02" also gives 2 but is remade as
    // "/dev/hidraw2" and refused, as is anything with a tail after the number. `number` may be
    // written even when the answer is false.
    return std::strcmp(made, path) == 0;
}

// The number comes straight from a path, so the range is checked before the element is touched.
bool listed(unsigned number) { return number < played.size() && played[number].plugged; }

std::string ueventOf(const SimUnit& unit) {
    char text[128];
    // The ids are padded to eight hex digits: 0665:5161 gives HID_ID=0003:00000665:00005161.
    std::snprintf(text, sizeof text, "DRIVER=hid-generic\nHID_ID=%04X:%08X:%08X\nHID_NAME=played unit\n", BUS_USB,
                  unit.vendorId, unit.productId);
    return text;
}

std::string descriptorOf(const SimUnit& unit) {
    std::uint8_t bytes[UNIT_DESCRIPTOR_MAX];
    const std::size_t size = buildUnitDescriptor(unit, bytes);
    // Built with its length, because descriptor bytes may hold zeros that would end a C string
    // early.
    return std::string(reinterpret_cast<const char*>(bytes), size);
}

int newFd(int unit, const std::string& text) {
    const int fd = nextFd++;
    fds[fd] = FakeFd{unit, text, 0};
    return fd;
}

// The played file at `path`: a sysfs file or a node; -1 with errno when none.
int openPlayed(const char* path) {
    unsigned number = 0;
    unsigned major = 0;
    if (scanNumber(path, "/sys/class/hidraw/hidraw%u/device/uevent", &number) && listed(number))
        return newFd(-1, ueventOf(played[number].unit));
    if (scanNumber(path, "/sys/class/hidraw/hidraw%u/dev", &number) && listed(number))
        return newFd(-1, std::to_string(HIDRAW_MAJOR) + ":" + std::to_string(number) + "\n");
    if (scanNumber(path, "/dev/hidraw%u", &number) && listed(number)) return newFd(static_cast<int>(number), "");
    // Two numbers stand in this path, more than scanNumber can take. sscanf is content with a
    // matching start, so the path is remade and compared whole below.
    if (std::sscanf(path, "/sys/dev/char/%u:%u/", &major, &number) == 2 && major == HIDRAW_MAJOR && listed(number)) {
        char made[128];
        std::snprintf(made, sizeof made, "/sys/dev/char/%u:%u/device/report_descriptor", major, number);
        if (std::strcmp(made, path) == 0) return newFd(-1, descriptorOf(played[number].unit));
    }
    // An unplugged unit ends here as well: its node and sysfs entries are gone together.
    errno = ENOENT;
    return -1;
}

// A descriptor that is not open is noted as a broken rule, and the caller then answers EBADF. The
// pointer stays good until that entry is erased, since a map does not move its elements.
FakeFd* fakeFd(const char* call, int fd) {
    auto found = fds.find(fd);
    if (found != fds.end()) return &found->second;
    breakRule(std::string(call) + " on descriptor " + std::to_string(fd) + ", which is not open");
    return nullptr;
}

// Takes null so that it can be put straight around fakeFd. A sysfs file gives null too, which
// makes write, ioctl and poll on one fail with EBADF.
PlayedUnit* nodeUnit(FakeFd* file) {
    if (file == nullptr || file->unit < 0) return nullptr;
    return &played[static_cast<std::size_t>(file->unit)];
}

void keepBlock(void* block, std::size_t size) {
    if (armed && block != nullptr) blocks[block] = size;
}
void dropBlock(void* block) {
    // A block from before the arming or the last restart is not in the map, and erasing it does
    // nothing.
    if (armed) blocks.erase(block);
}

}  // namespace

int wrapOpen(const char* path, int flags, ...) {
    // A mode follows only with O_CREAT or O_TMPFILE.
    mode_t mode = 0;
    if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
        va_list rest;
        va_start(rest, flags);
        // Started just above: the analyzer, which takes this wrapper for the libc open it models, does not see it.
        // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized)
        mode = va_arg(rest, mode_t);
        va_end(rest);
    }
    if (!armed) return realOpen(path, flags, mode);
    if (failing("open")) return -1;
    return openPlayed(path);
}

ssize_t wrapRead(int fd, void* buffer, std::size_t size) {
    if (!armed || fd < FIRST_FAKE_FD) return realRead(fd, buffer, size);
    if (failing("read")) return -1;
    FakeFd* file = fakeFd("read", fd);
    if (file == nullptr) return errno = EBADF, -1;
    PlayedUnit* unit = nodeUnit(file);
    if (unit == nullptr) {
        // At the end of the text this is 0, the end of file. A 6-byte text read in fours gives 4,
        // 2 and then 0.
        const std::size_t count = std::min(size, file->text.size() - file->offset);
        std::memcpy(buffer, file->text.data() + file->offset, count);
        file->offset += count;
        return static_cast<ssize_t>(count);
    }
    if (!unit->plugged) return errno = ENODEV, -1;
    // hidraw hands unnumbered reports out without their ID byte.
    const std::size_t skip = unit->unit.reportId == 0 ? 1 : 0;
    // With report ID 0 and an inputLength of 9, 8 bytes must fit. A smaller buffer is noted, but
    // the read goes on and hands out a cut report.
    if (size < unit->unit.inputLength - skip)
        breakRule("read into " + std::to_string(size) + " bytes, less than a report");
    std::vector<std::uint8_t> report;
    // With no report due the read fails at once, like one on a non-blocking descriptor, and leaves
    // the clock alone; waiting is wrapPoll's part.
    if (!takeDueReport(&unit->behaviour, nowMs, &report)) return errno = EAGAIN, -1;
    const std::size_t count = std::min(size, report.size() - skip);
    std::memcpy(buffer, report.data() + skip, count);
    return static_cast<ssize_t>(count);
}

ssize_t wrapWrite(int fd, const void* buffer, std::size_t size) {
    if (!armed || fd < FIRST_FAKE_FD) return realWrite(fd, buffer, size);
    if (failing("write")) return -1;
    PlayedUnit* unit = nodeUnit(fakeFd("write", fd));
    if (unit == nullptr) return errno = EBADF, -1;
    if (!unit->plugged) return errno = ENODEV, -1;
    const auto* report = static_cast<const std::uint8_t*>(buffer);
    // The ID byte leads the report even when it is 0, unlike on the reading side. The size is
    // tested first, so an empty write never touches report[0].
    if (size != unit->unit.outputLength || (size > 0 && report[0] != unit->unit.reportId))
        breakRule("write of " + std::to_string(size) + " bytes led by " + std::to_string(size > 0 ? report[0] : 0) +
                  ", not a report of the unit's");
    // hidraw's write returns once the unit has taken the report.
    nowMs += unit->unit.writeLatencyMs;
    hearOutputReport(unit->unit, &unit->behaviour, report, size, nowMs);
    return static_cast<ssize_t>(size);
}

int wrapIoctl(int fd, unsigned long request, ...) {
    va_list rest;
    va_start(rest, request);
    // Taken as a pointer whatever the request is; the requests answered below all pass one.
    void* argument = va_arg(rest, void*);
    va_end(rest);
    if (!armed || fd < FIRST_FAKE_FD) return realIoctl(fd, request, argument);
    if (failing("ioctl")) return -1;
    PlayedUnit* unit = nodeUnit(fakeFd("ioctl", fd));
    if (unit == nullptr) return errno = EBADF, -1;
    if (!unit->plugged) return errno = ENODEV, -1;
    const std::string descriptor = descriptorOf(unit->unit);
    if (request == HIDIOCGRDESCSIZE) {
        *static_cast<int*>(argument) = static_cast<int>(descriptor.size());
        return 0;
    }
    if (request == HIDIOCGRDESC) {
        // The caller sets `size` first, usually from HIDIOCGRDESCSIZE. A smaller size gets the
        // start of the descriptor, a larger one EINVAL.
        auto* wanted = static_cast<hidraw_report_descriptor*>(argument);
        // The kernel refuses the longest descriptors here; sysfs has them.
        if (wanted->size > HID_MAX_DESCRIPTOR_SIZE - 1 || wanted->size > descriptor.size()) return errno = EINVAL, -1;
        std::memcpy(wanted->value, descriptor.data(), wanted->size);
        return 0;
    }
    if (request == HIDIOCGRAWINFO) {
        auto* info = static_cast<hidraw_devinfo*>(argument);
        info->bustype = BUS_USB;
        // The field is signed, so ids from 0x8000 up come out negative: 0xFEED reads as -275 until
        // it is cast back to 16 unsigned bits.
        info->vendor = static_cast<__s16>(unit->unit.vendorId);
        info->product = static_cast<__s16>(unit->unit.productId);
        return 0;
    }
    return errno = EINVAL, -1;
}

// The played clock runs to the first report due or the time-out.
int wrapPoll(pollfd* polled, nfds_t count, int timeoutMs) {
    // The first entry alone decides whether the call is played, and it is the only one looked at
    // after that.
    if (!armed || (count > 0 && polled[0].fd < FIRST_FAKE_FD)) return realPoll(polled, count, timeoutMs);
    if (failing("poll")) return -1;
    const std::uint64_t until = nowMs + static_cast<std::uint64_t>(timeoutMs < 0 ? 0 : timeoutMs);
    // A poll on nothing is a sleep, spent on the played clock without real waiting.
    if (count == 0) {
        nowMs = until;
        return 0;
    }
    PlayedUnit* unit = nodeUnit(fakeFd("poll", polled[0].fd));
    if (unit == nullptr) return errno = EBADF, -1;
    // A lost unit wakes the caller at once, with the clock standing still.
    if (!unit->plugged) {
        polled[0].revents = POLLERR | POLLHUP;
        return 1;
    }
    std::uint64_t due = 0;
    // At 5000 with a time-out of 1000, a report due at 5300 sets the clock to 5300 and returns 1;
    // one due at 6500 leaves it at 6000 and returns 0.
    if (nextDueMs(unit->behaviour, &due) && due <= until) {
        // A report may have fallen due before this poll; the maximum keeps the clock from going
        // back to it.
        nowMs = std::max(nowMs, due);
        polled[0].revents = POLLIN;
        return 1;
    }
    nowMs = until;
    polled[0].revents = 0;
    return 0;
}

int wrapClose(int fd) {
    if (!armed || fd < FIRST_FAKE_FD) return realClose(fd);
    // Remembered rather than returned at once: Linux gives the descriptor up even when close
    // reports EIO, so the entry must go in both cases, or hidrawHeld would count a leak.
    const bool fail = failing("close");
    if (fakeFd("close", fd) == nullptr) return errno = EBADF, -1;
    fds.erase(fd);
    return fail ? -1 : 0;
}

DIR* wrapOpendir(const char* path) {
    if (!armed) return realOpendir(path);
    if (failing("opendir")) return nullptr;
    if (std::strcmp(path, "/sys/class/hidraw") != 0) return errno = ENOENT, nullptr;
    ++openDirs;
    dirNext = 0;
    // The token's address serves as the handle. It is only compared, never read through, and must
    // not reach the real readdir or closedir.
    return reinterpret_cast<DIR*>(&dirToken);
}

dirent* wrapReaddir(DIR* dir) {
    if (!armed || dir != reinterpret_cast<DIR*>(&dirToken)) return realReaddir(dir);
    // This fault sets errno to 0 and returns null, which a caller can't tell from the true end of
    // the folder.
    if (failing("readdir")) return nullptr;
    while (dirNext < played.size() && !played[dirNext].plugged) ++dirNext;
    if (dirNext >= played.size()) return nullptr;
    // Unplugged units leave a gap and the others keep their numbers: with unit 1 out, the names
    // are hidraw0 and hidraw2. The one entry is overwritten by the next call, as readdir allows.
    std::snprintf(dirEntry.d_name, sizeof dirEntry.d_name, "hidraw%zu", dirNext++);
    return &dirEntry;
}

int wrapClosedir(DIR* dir) {
    if (!armed || dir != reinterpret_cast<DIR*>(&dirToken)) return realClosedir(dir);
    if (openDirs == 0) breakRule("closedir on a folder that is not open");
    --openDirs;
    return 0;
}

FTS* wrapFtsOpen(char* const* paths, int options, int (*compare)(const FTSENT**, const FTSENT**)) {
    if (!armed) return realFtsOpen(paths, options, compare);
    if (failing("fts_open")) return nullptr;
    ++openWalks;
    // Only the first path is walked; the options and the comparison have no effect on a played
    // walk.
    walkPath = paths[0];
    return reinterpret_cast<FTS*>(&walkToken);
}

// A node, or the open descriptor of one, is the character device of its number.
FTSENT* wrapFtsRead(FTS* walk) {
    if (!armed || walk != reinterpret_cast<FTS*>(&walkToken)) return realFtsRead(walk);
    if (failing("fts_read")) return nullptr;
    unsigned number = 0;
    bool found = scanNumber(walkPath.c_str(), "/dev/hidraw%u", &number) && listed(number);
    if (!found && scanNumber(walkPath.c_str(), "/proc/self/fd/%u", &number)) {
        auto file = fds.find(static_cast<int>(number));
        // Sysfs files carry unit -1 and so don't count as devices.
        found = file != fds.end() && file->second.unit >= 0;
        // From the descriptor's number to the node's: /proc/self/fd/1003 open on unit 2 becomes 2,
        // the minor number for st_rdev.
        if (found) number = static_cast<unsigned>(file->second.unit);
    }
    walkEntry = FTSENT{};
    walkStat = {};
    walkEntry.fts_statp = &walkStat;
    // FTS_NS tells the caller that no stat data could be had, so st_rdev means nothing then.
    walkEntry.fts_info = found ? FTS_DEFAULT : FTS_NS;
    walkStat.st_mode = found ? S_IFCHR | 0600 : 0;
    walkStat.st_rdev = makedev(HIDRAW_MAJOR, number);
    return &walkEntry;
}

int wrapFtsClose(FTS* walk) {
    if (!armed || walk != reinterpret_cast<FTS*>(&walkToken)) return realFtsClose(walk);
    if (openWalks == 0) breakRule("fts_close on a walk that is not open");
    --openWalks;
    return 0;
}

// A node's sysfs device: a link to the HID device, named with the ids and
// the instance number of this plug.
ssize_t wrapReadlink(const char* path, char* target, std::size_t size) {
    if (!armed) return realReadlink(path, target, size);
    if (failing("readlink")) return -1;
    unsigned major = 0;
    unsigned number = 0;
    char made[128];
    // The comma expression remakes the path and compares it, and runs only once both numbers have
    // passed, so a longer path is refused.
    if (std::sscanf(path, "/sys/dev/char/%u:%u/", &major, &number) != 2 || major != HIDRAW_MAJOR || !listed(number) ||
        (std::snprintf(made, sizeof made, "/sys/dev/char/%u:%u/device", major, number), std::strcmp(made, path) != 0))
        return errno = ENOENT, -1;
    const PlayedUnit& unit = played[number];
    // A unit 0665:5161 in its first plug as instance 2 gives a link ending in 0003:0665:5161.0002.
    // A new plug changes the last part, which tells it from the earlier one at the same node.
    const int length = std::snprintf(made, sizeof made, "../../devices/virtual/misc/uhid/%04X:%04X:%04X.%04X", BUS_USB,
                                     unit.unit.vendorId, unit.unit.productId, unit.instance);
    // Cut to the buffer and left without a closing zero, as readlink does; the caller has to go by
    // the returned count.
    const std::size_t count = std::min(size, static_cast<std::size_t>(length));
    std::memcpy(target, made, count);
    return static_cast<ssize_t>(count);
}

int wrapClockGettime(clockid_t clock, timespec* now) {
    if (!armed || clock != CLOCK_MONOTONIC) return realClockGettime(clock, now);
    now->tv_sec = static_cast<time_t>(nowMs / 1000);
    // 12345 ms becomes 12 s and 345000000 ns.
    now->tv_nsec = static_cast<long>(nowMs % 1000 * 1000000);
    return 0;
}

void* wrapMalloc(std::size_t size) {
    if (armed && failing("malloc")) return nullptr;
    void* block = realMalloc(size);
    keepBlock(block, size);
    return block;
}

void* wrapCalloc(std::size_t count, std::size_t size) {
    if (armed && failing("calloc")) return nullptr;
    void* block = realCalloc(count, size);
    keepBlock(block, count * size);
    return block;
}

void* wrapRealloc(void* block, std::size_t size) {
    // A failed realloc leaves the old block alive, so it stays recorded and the caller still has
    // to free it.
    if (armed && failing("realloc")) return nullptr;
    void* moved = realRealloc(block, size);
    if (moved != nullptr) {
        // Dropped before the new one is kept: realloc may return the same address, and the other
        // order would erase the record just made.
        dropBlock(block);
        keepBlock(moved, size);
    }
    return moved;
}

void wrapFree(void* block) {
    // Null is never recorded, so free(nullptr) passes through without a trace.
    dropBlock(block);
    realFree(block);
}

void* wrapNothrowNew(std::size_t size, const std::nothrow_t& tag) {
    if (armed && failing("operator new")) return nullptr;
    void* block = realNothrowNew(size, tag);
    keepBlock(block, size);
    return block;
}

void wrapSizedDelete(void* block, std::size_t size) {
    dropBlock(block);
    realSizedDelete(block, size);
}

void wrapDelete(void* block) {
    dropBlock(block);
    realDelete(block);
}

void playHidraw(const std::vector<SimUnit>& units) {
    fleet = units;
    armed = true;
    restartHidraw();
}

// Leaves the clock, the call count and the chosen fault as they are; restartHidrawCalls and
// failHidrawCall set the last two.
void restartHidraw() {
    played.clear();
    unsigned instance = 0;
    // Every unit starts plugged, with a fresh behaviour and instance numbers from 1 in fleet
    // order.
    for (const SimUnit& unit : fleet) played.push_back({unit, {}, true, ++instance});
    fds.clear();
    openDirs = 0;
    openWalks = 0;
    blocks.clear();
    broken.clear();
}

void plugHidrawUnit(std::size_t index, bool plugged) {
    if (index >= played.size()) return;
    // Adding the fleet's size keeps the numbers unique: of three units the first goes 1, 4, 7 and
    // the second 2, 5, 8. Plugging in a unit that is already in changes nothing.
    if (plugged && !played[index].plugged) played[index].instance += static_cast<unsigned>(played.size());
    played[index].plugged = plugged;
}

std::uint64_t hidrawNowMs() { return nowMs; }

void letHidrawTimePass(std::uint32_t ms) { nowMs += ms; }

// The next counted call is number 1 again, so a fault chosen by number falls on the same call when
// the same steps are run again.
void restartHidrawCalls() {
    calls = 0;
    names.clear();
}

std::vector<const char*> hidrawCallNames() { return names; }

// A name without an entry gives an empty list. The position in the list is the `outcome` that
// failHidrawCall takes.
std::vector<std::string> hidrawOutcomesOf(const char* call) {
    std::vector<std::string> ways;
    auto found = OUTCOMES.find(call);
    if (found == OUTCOMES.end()) return ways;
    for (const Way& way : found->second) ways.push_back(way.name);
    return ways;
}

void failHidrawCall(int call, const char* name, std::size_t outcome) {
    faultCall = call;
    // With call 0 the name and outcome are not looked at. Otherwise the name must be a key of
    // OUTCOMES, or at() throws, and the outcome must lie within its list.
    faultError = call == 0 ? 0 : OUTCOMES.at(name)[outcome].error;
}

std::vector<std::string> hidrawBroken() { return broken; }

std::string hidrawHeld() {
    // Empty only when all four kinds are given back; one open node and two blocks read "1
    // descriptors, 0 folders, 0 walks, 2 heap blocks".
    if (fds.empty() && openDirs == 0 && openWalks == 0 && blocks.empty()) return "";
    return std::to_string(fds.size()) + " descriptors, " + std::to_string(openDirs) + " folders, " +
           std::to_string(openWalks) + " walks, " + std::to_string(blocks.size()) + " heap blocks";
}
