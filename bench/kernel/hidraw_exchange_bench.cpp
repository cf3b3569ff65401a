// An exchange through the library on the kernel's hidraw against a raw
// write/read/poll loop on the same hidraw node, run inside the kernel guest:
//   hidraw_exchange_bench UNIT_PLAYER FLEET_FILE
// UNIT_PLAYER is uhid-units, or usb-units for a unit behind the USB core.
// The fleet's one unit answers Q1 at once (bench/fleets/kernel-bench.fleet).
// Rounds of both alternate, and each closes its channel before the other
// opens one, so that the kernel hands the reports to one reader only. Each
// figure is the median round. Prints one row for bench/run; on uhid, a second:
// a full scan of the 8 slow units of scan-8.fleet against one of them
// (scan-1.fleet), both beside FLEET_FILE, whose identity queries the library
// asks side by side, so that the 8 take the time of one.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bench_rows.h"
#include "discovery/full_scan.h"
#include "q1_exchange.h"
#include "registry/slot_table.h"
#include "round_stats.h"
#include "transport/device_channel.h"
#include "transport/report_exchange.h"
#include "units_process.h"

namespace {

constexpr std::uint32_t OUTPUT_REPORT = 9;
constexpr int EXCHANGES_PER_ROUND = 100;
constexpr int ROUNDS = 9;
constexpr int POLL_LIMIT_MS = 1000;
constexpr int SCAN_ROUNDS = 3;
constexpr int SCANNED_UNITS = 8;

double nowUs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// Microseconds per library exchange, or -1 when a reply is wrong.
double libraryRoundUs() {
    if (scanAllDevices() != 1) return -1;
    DeviceSlot* slot = slotAt(0);
    bool right = true;
    const double start = nowUs();
    for (int i = 0; i < EXCHANGES_PER_ROUND; ++i) {
        right = std::strcmp(exchange(Q1_COMMAND, Q1_REPLY_LENGTH, slot), Q1_REPLY) == 0 && right;
    }
    const double perExchange = (nowUs() - start) / EXCHANGES_PER_ROUND;
    closeChannelsAndFreeSlotTable();
    return right ? perExchange : -1;
}

// The least a program on hidraw does: one write, then reads until a report
// holds the CR, polling only when no report is queued yet. Reads of an
// unnumbered report give its data bytes only.
bool rawExchange(int fd, char* reply) {
    std::uint8_t report[OUTPUT_REPORT] = {0, 'Q', '1', '\r'};
    if (write(fd, report, sizeof report) != static_cast<ssize_t>(sizeof report)) return false;
    std::uint32_t gathered = 0;
    while (gathered < Q1_REPLY_LENGTH) {
        std::uint8_t data[64];
        const ssize_t got = read(fd, data, sizeof data);
        if (got < 0 && errno == EAGAIN) {
            pollfd ready{fd, POLLIN, 0};
            if (poll(&ready, 1, POLL_LIMIT_MS) != 1) return false;
            continue;
        }
        if (got <= 0) return false;
        const std::uint32_t take = std::min(static_cast<std::uint32_t>(got), Q1_REPLY_LENGTH - gathered);
        std::memcpy(reply + gathered, data, take);
        gathered += take;
        if (std::memchr(data, '\r', take) != nullptr) break;
    }
    return gathered == Q1_REPLY_LENGTH;
}

double rawRoundUs(const char* node) {
    const int fd = open(node, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    bool right = true;
    char reply[Q1_REPLY_LENGTH];
    const double start = nowUs();
    for (int i = 0; i < EXCHANGES_PER_ROUND; ++i) {
        right = rawExchange(fd, reply) && std::memcmp(reply, Q1_REPLY, Q1_REPLY_LENGTH) == 0 && right;
    }
    const double perExchange = (nowUs() - start) / EXCHANGES_PER_ROUND;
    close(fd);
    return right ? perExchange : -1;
}

// Milliseconds of a scan of the units of `fleet`, or -1 when a unit was
// missed or its serial came out empty.
double scanMs(const char* player, const std::string& fleet, int units) {
    if (!startUnits(player, fleet.c_str())) return -1;
    const double start = nowUs();
    bool right = scanAllDevices() == units;
    const double took = (nowUs() - start) / 1000;
    for (int i = 0; i < units; ++i) right = right && slotAt(i)->serialNum[0] != '\0';
    closeChannelsAndFreeSlotTable();
    stopUnits();
    return right ? took : -1;
}

bool printScanRow(const char* player, const char* fleet) {
    const std::string folder = std::string(fleet).substr(0, std::string(fleet).rfind('/') + 1);
    std::vector<double> many;
    std::vector<double> one;
    for (int round = 0; round < SCAN_ROUNDS; ++round) {
        many.push_back(scanMs(player, folder + "scan-8.fleet", SCANNED_UNITS));
        one.push_back(scanMs(player, folder + "scan-1.fleet", 1));
        if (many.back() < 0 || one.back() < 0) return false;
    }
    const RatioSpread spread = ratioSpread(many, one);
    char figure[256];
    std::snprintf(figure, sizeof figure,
                  "full scan of %d uhid units of 06da:0004 (reports after 80 ms) vs a scan of one of them: wall time "
                  "in the guest kernel (%d alternating rounds, round ratios %.2f to %.2f)",
                  SCANNED_UNITS, SCAN_ROUNDS, spread.least, spread.most);
    printPairRow(figure, median(many), median(one), "ms");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s UNIT_PLAYER FLEET_FILE\n", argv[0]);
        return 2;
    }
    const bool usb = std::strstr(argv[1], "usb-units") != nullptr;
    if (!startUnits(argv[1], argv[2])) {
        std::printf("bench: the units did not start\n");
        return 1;
    }
    std::vector<double> library;
    std::vector<double> raw;
    bool right = true;
    for (int round = 0; round < ROUNDS && right; ++round) {
        library.push_back(libraryRoundUs());
        raw.push_back(rawRoundUs(unitNode(0)));
        right = library.back() > 0 && raw.back() > 0;
    }
    stopUnits();
    if (!right) {
        std::printf("bench: a Q1 reply on hidraw was wrong or missing\n");
        return 1;
    }
    const RatioSpread spread = ratioSpread(library, raw);
    char figure[256];
    std::snprintf(figure, sizeof figure,
                  "exchange Q1 on a %s in the guest kernel vs a raw write/read/poll loop on its hidraw node "
                  "(%d alternating rounds of %d, round ratios %.2f to %.2f)",
                  usb ? "USB unit on vhci-hcd" : "uhid unit", ROUNDS, EXCHANGES_PER_ROUND, spread.least, spread.most);
    printPairRow(figure, median(library), median(raw), "us");
    if (!usb && !printScanRow(argv[1], argv[2])) {
        std::printf("bench: a scan of the slow units missed one or its serial\n");
        return 1;
    }
    return 0;
}
