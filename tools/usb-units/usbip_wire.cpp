#include "usbip_wire.h"

#include <cstring>

namespace {

// Field offsets within the header.
constexpr std::size_t AT_COMMAND = 0;
constexpr std::size_t AT_SEQNUM = 4;
constexpr std::size_t AT_DEVID = 8;
constexpr std::size_t AT_DIRECTION = 12;
constexpr std::size_t AT_ENDPOINT = 16;
constexpr std::size_t AT_STATUS = 20;         // RET_SUBMIT, RET_UNLINK
constexpr std::size_t AT_UNLINK_SEQNUM = 20;  // CMD_UNLINK
constexpr std::size_t AT_BUFFER_LENGTH = 24;  // CMD_SUBMIT
constexpr std::size_t AT_ACTUAL_LENGTH = 24;  // RET_SUBMIT
constexpr std::size_t AT_SETUP = 40;          // CMD_SUBMIT

std::uint32_t get32(const std::uint8_t* at) {
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
}

void put32(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 24);
    at[1] = static_cast<std::uint8_t>(value >> 16);
    at[2] = static_cast<std::uint8_t>(value >> 8);
    at[3] = static_cast<std::uint8_t>(value);
}

// The reply's basic header: its command and the request's sequence number.
void putBasic(std::uint8_t* header, std::uint32_t reply, const UsbipCommand& command) {
    std::memset(header, 0, USBIP_HEADER_SIZE);
    put32(header + AT_COMMAND, reply);
    put32(header + AT_SEQNUM, command.seqnum);
    put32(header + AT_DEVID, command.devid);
}

}  // namespace

std::ptrdiff_t parseUsbipCommand(const std::uint8_t* bytes, std::size_t size, UsbipCommand* command) {
    if (size < USBIP_HEADER_SIZE) {
        return 0;
    }
    command->command = get32(bytes + AT_COMMAND);
    command->seqnum = get32(bytes + AT_SEQNUM);
    command->devid = get32(bytes + AT_DEVID);
    command->direction = get32(bytes + AT_DIRECTION);
    command->endpoint = get32(bytes + AT_ENDPOINT);
    command->outData = nullptr;
    if (command->command == USBIP_CMD_UNLINK) {
        command->unlinkSeqnum = get32(bytes + AT_UNLINK_SEQNUM);
        return static_cast<std::ptrdiff_t>(USBIP_HEADER_SIZE);
    }
    if (command->command != USBIP_CMD_SUBMIT) {
        return -1;
    }
    command->transferLength = get32(bytes + AT_BUFFER_LENGTH);
    std::memcpy(command->setup, bytes + AT_SETUP, USB_SETUP_SIZE);
    if (command->direction == USBIP_DIR_IN) {
        return static_cast<std::ptrdiff_t>(USBIP_HEADER_SIZE);
    }
    if (command->transferLength > USBIP_MAX_TRANSFER) {
        return -1;
    }
    if (size < USBIP_HEADER_SIZE + command->transferLength) {
        return 0;
    }
    command->outData = bytes + USBIP_HEADER_SIZE;
    return static_cast<std::ptrdiff_t>(USBIP_HEADER_SIZE + command->transferLength);
}

void putRetSubmit(std::uint8_t* header, const UsbipCommand& command, std::int32_t status, std::uint32_t actualLength) {
    putBasic(header, USBIP_RET_SUBMIT, command);
    put32(header + AT_STATUS, static_cast<std::uint32_t>(status));
    put32(header + AT_ACTUAL_LENGTH, actualLength);
}

void putRetUnlink(std::uint8_t* header, const UsbipCommand& command, std::int32_t status) {
    putBasic(header, USBIP_RET_UNLINK, command);
    put32(header + AT_STATUS, static_cast<std::uint32_t>(status));
}
