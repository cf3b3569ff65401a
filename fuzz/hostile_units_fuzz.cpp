// Hostile units and a hostile caller on the simulated platform. The input
// scripts up to 40 units (any report lengths, any reply bytes, endless
// reports, a fault at any call, unplugging at any transfer) and then a run of
// scans, searches, exchanges, closes and releases among unplugs, replugs and
// changes of heart. After every step the library's promises must hold: texts
// end inside their fields, counts stay in range, no wait outlasts the
// per-report time-out, and every handle the simulator holds open belongs to a
// slot's channel.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "discovery/full_scan.h"
#include "discovery/serial_search.h"
#include "fleet/fleet_file.h"
#include "fuzz_check.h"
#include "registry/model_list.h"
#include "registry/slot_table.h"
#include "transport/device_channel.h"
#include "transport/platform/sim/simulator.h"
#include "transport/report_exchange.h"

namespace {

constexpr int MAX_UNITS = 40;
constexpr int MAX_STEPS = 48;
// Bounds on what one input may ask for, so that its virtual work (and so
// the executions per second) stays small.
constexpr std::size_t MAX_COMMAND = 600;
constexpr std::size_t MAX_REPLY = 400;
constexpr std::size_t MAX_QUEUED_TEXT = 64;
constexpr std::size_t MAX_SCRIPTED_COMMAND = 16;
constexpr int MAX_ANSWERS = 6;
constexpr int MAX_SEGMENTS = 4;
constexpr int MAX_QUEUED = 40;
constexpr std::uint16_t MAX_ODD_INPUT_LENGTH = 300;

struct Ids {
    std::uint16_t vendorId;
    std::uint16_t productId;
};
// After the supported models: one that is not, and nothing.
constexpr Ids OTHER_IDS[] = {{0x845E, 0x0001}, {0, 0}};
// Report lengths around every edge of the report buffers; an input length
// of 65535 would only make each channel open allocate megabytes.
constexpr std::uint16_t INPUT_LENGTHS[] = {0, 1, 2, 3, 8, 9, 33, 65, 128, 199, 200, 201, 255, 4096};
constexpr std::uint16_t OUTPUT_LENGTHS[] = {0, 1, 2, 3, 8, 9, 33, 65, 128, 129, 130, 200, 4096, 65535};
constexpr std::int32_t EXPECTED_LENGTHS[] = {INT32_MIN, -1, 0, 1, 2, 27, 28, 47, 198, 199, 200, INT32_MAX};
// Reply delays, three of them at the edge of the report time-out.
constexpr std::uint32_t DELAYS[] = {0, 1, 5, IO_TIMEOUT_MS - 1, IO_TIMEOUT_MS, IO_TIMEOUT_MS + 1, 30000};
constexpr std::int32_t CAPS_STATUSES[] = {HID_STATUS_SUCCESS, 0, -5, HID_STATUS_INVALID_PREPARSED_DATA, 1};
constexpr std::int32_t SLOT_INDEXES[] = {-1, MAX_SLOTS, INT32_MIN, INT32_MAX};
const char* const COMMANDS[] = {"SASV07?\r", "Q1\r", "I\r", ""};
const char* const SERIALS[] = {"", "GASV0001", "GASV", "NAK", "XYZ"};

template <typename T, std::size_t N>
T pick(FuzzedDataProvider* in, const T (&choices)[N]) {
    return choices[in->ConsumeIntegralInRange<std::size_t>(0, N - 1)];
}

// One of the supported models or of OTHER_IDS, in that order.
Ids pickKnownIds(FuzzedDataProvider* in) {
    constexpr std::size_t OTHERS = sizeof OTHER_IDS / sizeof OTHER_IDS[0];
    const auto index = in->ConsumeIntegralInRange<std::size_t>(0, SUPPORTED_MODEL_COUNT + OTHERS - 1);
    if (index >= SUPPORTED_MODEL_COUNT) return OTHER_IDS[index - SUPPORTED_MODEL_COUNT];
    return Ids{SUPPORTED_MODELS[index].vendorId, SUPPORTED_MODELS[index].productId};
}

Ids pickIds(FuzzedDataProvider* in) {
    if (in->ConsumeBool()) return pickKnownIds(in);
    return Ids{in->ConsumeIntegral<std::uint16_t>(), in->ConsumeIntegral<std::uint16_t>()};
}

SimAnswer hostileAnswer(FuzzedDataProvider* in) {
    SimAnswer answer;
    answer.anyCommand = in->ConsumeBool();
    if (!answer.anyCommand) {
        answer.command = in->ConsumeBool() ? pick(in, COMMANDS) : in->ConsumeRandomLengthString(MAX_SCRIPTED_COMMAND);
    }
    const int segments = in->ConsumeIntegralInRange(1, MAX_SEGMENTS);
    for (int i = 0; i < segments; ++i) {
        answer.reply.push_back(SimSegment{pick(in, DELAYS), in->ConsumeRandomLengthString(MAX_REPLY)});
    }
    return answer;
}

SimUnit hostileUnit(FuzzedDataProvider* in) {
    SimUnit unit;
    const Ids ids = pickIds(in);
    unit.vendorId = ids.vendorId;
    unit.productId = ids.productId;
    unit.inputLength = in->ConsumeBool() ? pick(in, INPUT_LENGTHS)
                                         : in->ConsumeIntegralInRange<std::uint16_t>(0, MAX_ODD_INPUT_LENGTH);
    unit.outputLength = in->ConsumeBool() ? pick(in, OUTPUT_LENGTHS) : in->ConsumeIntegral<std::uint16_t>();
    unit.reportId = in->ConsumeIntegral<std::uint8_t>();
    unit.delayMs = pick(in, DELAYS);
    unit.silent = in->ConsumeIntegralInRange(0, 7) == 0;
    const int answers = in->ConsumeIntegralInRange(0, MAX_ANSWERS);
    for (int i = 0; i < answers; ++i) unit.answers.push_back(hostileAnswer(in));
    const int queued = in->ConsumeIntegralInRange(0, MAX_QUEUED);
    for (int i = 0; i < queued; ++i) unit.queued.push_back(in->ConsumeRandomLengthString(MAX_QUEUED_TEXT));

    // One bit for each call fault of a word alone, in the fleet file's order; the top bit for the capability status.
    const auto faults = in->ConsumeIntegral<std::uint8_t>();
    unsigned bit = 0;
    for (const FleetFault& fault : FLEET_FAULTS) {
        if (fault.record == FleetFaultRecord::CALL && !fault.takesNumber) fault.set(&unit, (faults >> bit++) & 1u);
    }
    if ((faults & 0x80) != 0) {
        unit.callFaults.capsStatus = in->ConsumeBool() ? pick(in, CAPS_STATUSES) : in->ConsumeIntegral<std::int32_t>();
    }
    if (in->ConsumeBool()) unit.plugging.unplugAfter = in->ConsumeIntegralInRange<std::int64_t>(0, 80);
    // Now and then a second interface on the first unit's device path.
    if (in->ConsumeIntegralInRange(0, 15) == 0) unit.path = "sim-unit-0";
    return unit;
}

bool endsWithin(const char* field, std::size_t size) { return std::memchr(field, 0, size) != nullptr; }

// What holds after every step: the table's texts end inside their fields,
// discovery kept no device path, and what the simulator holds open is
// exactly the slots' channels: no probe, set, preparsed data or transfer
// outlives a call, and a released table leaves nothing open.
void checkTable() {
    int devices = 0;
    int events = 0;
    for (int i = 0; hasSlotTable() && i < MAX_SLOTS; ++i) {
        const DeviceSlot* slot = slotAt(i);
        fuzzCheck(endsWithin(slot->response, RESPONSE_SIZE), "a response ends inside its 200 bytes");
        fuzzCheck(endsWithin(slot->serialNum, SERIAL_SIZE), "a serial number ends inside its 28 bytes");
        fuzzCheck(slot->devicePath == nullptr, "no slot keeps a device path after discovery");
        if (slot->deviceHandle != NO_HANDLE && slot->deviceHandle != INVALID_HANDLE) ++devices;
        if (ioEventOf(slot) != NO_HANDLE) ++events;
    }
    fuzzCheck(simOpenHandleCount() == devices, "every open device handle is a slot's channel");
    fuzzCheck(simOpenEventCount() == events, "every open event is a slot's event");
    fuzzCheck(simOpenSetCount() == 0, "no interface set outlives its call");
    fuzzCheck(simPreparsedCount() == 0, "no preparsed data outlives its call");
    fuzzCheck(simPendingCount() == 0, "no transfer is under way when a call returns");
}

int presentUnits() {
    int present = 0;
    for (int i = 0; i < simUnitCount(); ++i) present += simIsPresent(i) ? 1 : 0;
    return present;
}

void scanStep() {
    const int present = presentUnits();
    const std::int32_t found = scanAllDevices();
    fuzzCheck(found >= 0 && found <= MAX_SLOTS && found <= present, "a scan counts 0..32 of the units present");
    fuzzCheck(hasSlotTable(), "a scan leaves a table");
    for (std::int32_t i = 0; i < found; ++i) {
        const DeviceSlot* slot = slotAt(i);
        fuzzCheck(
            isSupportedModel(static_cast<std::uint16_t>(slot->vendorId), static_cast<std::uint16_t>(slot->productId)),
            "a scan places only supported models");
    }
}

struct TableCopy {
    bool existed;
    DeviceSlot slots[MAX_SLOTS];
};

void copyTable(TableCopy* copy) {
    copy->existed = hasSlotTable();
    if (copy->existed) std::memcpy(copy->slots, slotAt(0), sizeof copy->slots);
}

bool tableUnchanged(const TableCopy& copy) {
    if (copy.existed != hasSlotTable()) return false;
    return !copy.existed || std::memcmp(copy.slots, slotAt(0), sizeof copy.slots) == 0;
}

void findStep(FuzzedDataProvider* in) {
    const std::string wanted = in->ConsumeBool() ? pick(in, SERIALS) : in->ConsumeRandomLengthString(64);
    std::int32_t productId = 0;
    std::int32_t vendorId = 0;
    if (in->ConsumeBool()) {
        const Ids ids = pickKnownIds(in);
        productId = ids.productId;
        vendorId = ids.vendorId;
    } else {
        productId = in->ConsumeIntegral<std::int32_t>();
        vendorId = in->ConsumeIntegral<std::int32_t>();
    }
    const bool outside = in->ConsumeIntegralInRange(0, 7) == 0;
    const std::int32_t slotIndex = outside ? pick(in, SLOT_INDEXES) : in->ConsumeIntegralInRange(0, MAX_SLOTS - 1);

    static TableCopy before;
    if (outside) copyTable(&before);
    const std::int32_t found = findDeviceBySerial(wanted.c_str(), productId, vendorId, slotIndex);
    fuzzCheck(found == 0 || found == 1, "a search gives 0 or 1");
    if (outside) {
        fuzzCheck(found == 0 && tableUnchanged(before), "a search into no slot changes nothing");
        return;
    }
    fuzzCheck(hasSlotTable(), "a search into a slot leaves a table");
    const DeviceSlot* slot = slotAt(slotIndex);
    if (found == 1) fuzzCheck(slot->productId == productId && slot->vendorId == vendorId, "the found unit has the ids");
}

std::uint32_t reportsFor(std::size_t bytes, std::uint32_t perReport) {
    return static_cast<std::uint32_t>(std::max<std::size_t>(1, (bytes + perReport - 1) / perReport));
}

void exchangeStep(FuzzedDataProvider* in) {
    const std::string command = in->ConsumeBool() ? pick(in, COMMANDS) : in->ConsumeRandomLengthString(MAX_COMMAND);
    const std::int32_t expected = in->ConsumeBool() ? pick(in, EXPECTED_LENGTHS) : in->ConsumeIntegral<std::int32_t>();
    DeviceSlot* slot = slotAt(in->ConsumeIntegralInRange(0, MAX_SLOTS - 1));
    if (slot == nullptr) return;

    const char* reply = exchange(command.c_str(), expected, slot);
    fuzzCheck(reply == slot->response, "the exchange returns the slot's response");
    const std::size_t length = std::strlen(slot->response);
    const std::int32_t wanted = std::min(expected, MAX_EXPECTED_LENGTH);
    if (wanted <= 0) {
        fuzzCheck(length == 0, "nothing is read for an expected length of 0 or less");
    } else {
        const auto limit = static_cast<std::size_t>(wanted);
        fuzzCheck(length <= limit, "the reply text fits the expected length");
        const void* cr = std::memchr(slot->response, CR, length);
        fuzzCheck(cr == nullptr || cr == slot->response + length - 1, "the reply text ends at its first CR");
        fuzzCheck(length < limit || slot->response[length - 1] == CR, "a full-length reply ends with CR");
        for (std::size_t i = limit + 1; i < RESPONSE_SIZE; ++i) {
            fuzzCheck(slot->response[i] == 0, "nothing is written beyond the expected length and its NUL");
        }
    }

    // Only whole reports within the buffers, and no more of them than the
    // command and the expected length need (besides dropped queued reports).
    const std::uint32_t out = slot->caps.outputReportByteLength;
    const std::uint32_t inLength = slot->caps.inputReportByteLength;
    const std::size_t writes = simCountCalls(SimOp::WRITE);
    const std::size_t reads = simCountCalls(SimOp::READ);
    if (out < 2 || out > MAX_OUTPUT_REPORT || inLength < 2 || inLength > MAX_INPUT_REPORT) {
        fuzzCheck(writes == 0 && reads == 0, "a unit whose reports do not fit the buffers is not used");
        return;
    }
    fuzzCheck(writes <= reportsFor(std::strlen(command.c_str()), out - 1), "a command takes its reports and no more");
    const std::uint32_t dataReads = wanted <= 0 ? 0 : reportsFor(static_cast<std::size_t>(wanted), inLength - 1);
    fuzzCheck(reads <= dataReads + MAX_DROPPED_REPORTS, "a reply takes its reports and no more");
    for (const SimCall& call : simCalls()) {
        if (call.op == SimOp::WRITE) fuzzCheck(call.value == out, "every output report is exactly O bytes");
    }
}

// Transfers started on each unit's channels so far in this input.
std::int64_t unitTransfers[MAX_UNITS];

void countTransfers() {
    for (const SimCall& call : simCalls()) {
        if ((call.op == SimOp::WRITE || call.op == SimOp::READ) && call.unit >= 0) ++unitTransfers[call.unit];
    }
}

void changeUnit(FuzzedDataProvider* in, int index) {
    SimUnit* unit = simUnit(index);
    switch (in->ConsumeIntegralInRange(0, 5)) {
    case 0:
        unit->callFaults.writesStall = !unit->callFaults.writesStall;
        break;
    case 1:
        unit->silent = !unit->silent;
        break;
    // Gone at one of its next transfers, whatever call that falls in.
    case 2:
        unit->plugging.unplugAfter = unitTransfers[index] + in->ConsumeIntegralInRange<std::int64_t>(0, 40);
        break;
    case 3:
        unit->delayMs = pick(in, DELAYS);
        break;
    case 4:
        unit->answers.push_back(hostileAnswer(in));
        break;
    // The unit now tells other report lengths than its open channels were made with.
    default:
        unit->inputLength = pick(in, INPUT_LENGTHS);
        break;
    }
}

enum Step {
    SCAN,
    FIND,
    EXCHANGE,
    CLOSE,
    FREE,
    UNPLUG,
    REPLUG,
    SET_FAILS,
    ADVANCE,
    CHANGE_UNIT,
    LAST_STEP = CHANGE_UNIT
};

void runStep(FuzzedDataProvider* in) {
    const auto step = static_cast<Step>(in->ConsumeIntegralInRange<int>(0, LAST_STEP));
    const int unit = simUnitCount() > 0 ? in->ConsumeIntegralInRange(0, simUnitCount() - 1) : -1;
    simClearCalls();
    const std::uint64_t start = simNowMs();
    switch (step) {
    case SCAN:
        scanStep();
        break;
    case FIND:
        findStep(in);
        break;
    case EXCHANGE:
        exchangeStep(in);
        break;
    case CLOSE:
        if (DeviceSlot* slot = slotAt(in->ConsumeIntegralInRange(0, MAX_SLOTS - 1))) closeSlot(slot);
        break;
    case FREE:
        closeChannelsAndFreeSlotTable();
        break;
    case UNPLUG:
        simUnplug(unit);
        break;
    case REPLUG:
        simReplug(unit);
        break;
    case SET_FAILS:
        simSetInterfaceSetFails(in->ConsumeBool());
        break;
    case ADVANCE:
        simAdvanceMs(pick(in, DELAYS));
        break;
    case CHANGE_UNIT:
        if (unit >= 0) changeUnit(in, unit);
        break;
    }
    countTransfers();
    // Every wait belongs to one report written or read and lasts at most the
    // time-out, and a cancelled transfer ends a moment after its cancel.
    if (step != ADVANCE) {
        const std::size_t transfers = simCountCalls(SimOp::WRITE) + simCountCalls(SimOp::READ);
        fuzzCheck(simNowMs() - start <= (IO_TIMEOUT_MS + SIM_CANCEL_END_MS) * transfers,
                  "no call waits longer than its reports allow");
    }
    checkTable();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    closeChannelsAndFreeSlotTable();
    simReset();
    std::fill(std::begin(unitTransfers), std::end(unitTransfers), 0);
    // A unit may repeat the one before (always, once the input runs out), so
    // that full tables of 32 units and more are within easy reach.
    const int units = in.ConsumeIntegralInRange(0, MAX_UNITS);
    for (int i = 0; i < units; ++i) {
        if (i > 0 && in.ConsumeIntegralInRange(0, 3) == 0) {
            SimUnit copy = *simUnit(i - 1);
            copy.path.clear();
            simAddUnit(copy);
        } else {
            simAddUnit(hostileUnit(&in));
        }
    }
    for (int i = 0; i < MAX_STEPS && in.remaining_bytes() > 0; ++i) runStep(&in);
    closeChannelsAndFreeSlotTable();
    checkTable();
    return 0;
}
