// Access diagnosis on Linux hidraw: the ids come from the hid device's uevent
// in sysfs (readable by everyone), the reason from opening the node as the
// platform would, and the owner and mode from the node itself. Names of users
// and groups come from /etc/passwd and /etc/group, read directly, so the
// static build needs no name service.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "node_access.h"

namespace {

constexpr const char* SYSFS_HIDRAW = "/sys/class/hidraw";
constexpr const char* RULE_NAME = "70-hidups.rules";
// Where udev reads rules: the packaged place first, then the administrator's.
constexpr const char* UDEV_RULE_DIRS[] = {"/usr/lib/udev/rules.d", "/lib/udev/rules.d", "/etc/udev/rules.d"};
// The access bits with setuid, setgid and sticky; st_mode also holds the file type, which this
// masks off.
constexpr unsigned PERMISSION_BITS = 07777;

std::string baseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The name of a user or group id in /etc/passwd or /etc/group ("name:x:id:..."), or the number.
std::string idName(const char* file, unsigned id) {
    // A file that cannot be opened yields no lines, so the number is returned.
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t first = line.find(':');
        // Passes npos on when the first colon is missing, so one test below drops both kinds of
        // malformed line.
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        // The number ends at the next colon: "plugdev:x:46:" gives "plugdev" for 46. strtoul reads
        // an empty field as 0, so the ':' test keeps "name:x::" from passing for root.
        if (std::strtoul(line.c_str() + second + 1, nullptr, 10) == id && line[second + 1] != ':') {
            return line.substr(0, first);
        }
    }
    return std::to_string(id);
}

// The installed rule beside this program (PREFIX/bin/.. /lib/udev/rules.d), or where udev has one.
std::string installedRule() {
    // readlink adds no terminator, so the string below is built from the length it returns.
    char exe[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length > 0) {
        std::string prefix(exe, static_cast<std::size_t>(length));
        // Two cuts, the program's name and then its directory: /opt/hidups/bin/hidupsctl becomes
        // /opt/hidups. From /bin the prefix ends up empty, and the rule is looked for under /lib.
        prefix = prefix.substr(0, prefix.rfind('/'));
        prefix = prefix.substr(0, prefix.rfind('/'));
        std::string rule = prefix + "/lib/udev/rules.d/" + RULE_NAME;
        if (exists(rule)) return rule;
    }
    for (const char* dir : UDEV_RULE_DIRS) {
        std::string rule = std::string(dir) + "/" + RULE_NAME;
        if (exists(rule)) return rule;
    }
    return {};
}

// Compares the path as text with the directories udev reads. A rule found beside a program under
// /opt exists but has no effect there, and accessAdvice then says to copy it.
bool readByUdev(const std::string& rule) {
    for (const char* dir : UDEV_RULE_DIRS) {
        if (rule == std::string(dir) + "/" + RULE_NAME) return true;
    }
    return false;
}

}  // namespace

bool readNodeIds(const std::string& path, HidAttributes* ids) {
    // For /dev/hidraw3 this is /sys/class/hidraw/hidraw3/device/uevent. When it cannot be opened
    // the loop does not run and the answer is false.
    std::ifstream uevent(std::string(SYSFS_HIDRAW) + "/" + baseName(path) + "/device/uevent");
    bool idsRead = false;
    std::string line;
    while (std::getline(uevent, line)) {
        unsigned bus = 0;
        unsigned vendor = 0;
        unsigned product = 0;
        // "HID_ID=0003:00000665:00005161" gives vendor 0x0665 and product 0x5161. Lines of another
        // form convert fewer than three fields and are passed over.
        if (std::sscanf(line.c_str(), "HID_ID=%x:%x:%x", &bus, &vendor, &product) == 3) {
            ids->vendorId = static_cast<std::uint16_t>(vendor);
            ids->productId = static_cast<std::uint16_t>(product);
            idsRead = true;
        }
    }
    return idsRead;
}

std::string whyNotOpened(const std::string& path, bool* permission) {
    // Opening is tried again only to learn the error; O_NONBLOCK keeps the attempt from waiting on
    // the node.
    const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    // Taken at once, since any later call may change errno.
    const int error = errno;
    std::string why;
    if (fd >= 0) {
        close(fd);
        why = "it opens now; it did not when it was probed";
        *permission = false;
    } else {
        why = std::strerror(error);
        *permission = error == EACCES || error == EPERM;
    }
    struct stat node {};
    // stat needs no right to the node itself, only to the directories above it, so owner and mode
    // are told even when the open was refused. A node that has gone leaves just the error text.
    if (stat(path.c_str(), &node) == 0) {
        char mode[8];
        // Four octal digits at most, 7777, and the terminator fit the 8 bytes.
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(node.st_mode) & PERMISSION_BITS);
        why += " (owner " + idName("/etc/passwd", node.st_uid) + ", group " + idName("/etc/group", node.st_gid) +
               ", mode " + mode + ")";
    }
    return why;
}

// Each of the three openings ends in a comma, because the shared text after them goes on with
// "then run". A changed or added opening has to fit that sentence.
std::string accessAdvice() {
    const std::string rule = installedRule();
    std::string advice = "To open the units without root:\n";
    if (rule.empty()) {
        advice += std::string("  - install the udev rule ") + RULE_NAME +
                  " (in a release's udev/ folder; the Debian package installs it)\n"
                  "    into /etc/udev/rules.d,";
    } else if (readByUdev(rule)) {
        advice += "  - the udev rule " + rule + " is in place; if the unit was plugged in before it,";
    } else {
        advice += "  - copy the udev rule " + rule + " to /etc/udev/rules.d, where udev reads it,";
    }
    advice +=
        " then run\n"
        "      sudo udevadm control --reload && sudo udevadm trigger --subsystem-match=hidraw\n"
        "  - the rule's uaccess tag opens the units only to the user logged in at the machine; for a\n"
        "    service or a remote (ssh) session add its user to the group plugdev, then log in again:\n"
        "      sudo usermod -aG plugdev " +
        idName("/etc/passwd", geteuid()) + "\n";
    return advice;
}

// Looks for the sysfs class directory, not for nodes, so a machine that has hidraw but no HID
// device counts as able to list.
std::string platformMissing() {
    if (exists(SYSFS_HIDRAW)) return {};
    return std::string("hidraw is not available here: there is no ") + SYSFS_HIDRAW +
           " (a kernel without hidraw, or a container without /sys)";
}

// Ends with where the rule was found, which may be a place udev does not read; accessAdvice is
// what tells the two apart.
std::string unitChecks() {
    const std::string rule = installedRule();
    return std::string(
               "Check that:\n"
               "  - the UPS is plugged in by USB and switched on: lsusb shows its ids\n"
               "  - you may open its hidraw node: hidupsctl list shows a node you may not as\n"
               "    (cannot be opened). The udev rule ") +
           RULE_NAME +
           " opens the nodes to the user\n"
           "    at the machine and the group plugdev; " +
           (rule.empty() ? std::string("it is not installed here\n") : "here it is " + rule + "\n");
}
