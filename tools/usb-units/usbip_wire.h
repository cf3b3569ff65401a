// The USB/IP messages between vhci-hcd and a device attached to one of its
// ports (the kernel's Documentation/usb/usbip_protocol.rst): a 48-byte header
// of big-endian fields, then the data of an OUT transfer or of an IN reply.
// An attach through sysfs skips the import handshake, so only these four
// messages pass.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t USBIP_HEADER_SIZE = 48;
constexpr std::size_t USB_SETUP_SIZE = 8;

constexpr std::uint32_t USBIP_CMD_SUBMIT = 1;
constexpr std::uint32_t USBIP_CMD_UNLINK = 2;
constexpr std::uint32_t USBIP_RET_SUBMIT = 3;
constexpr std::uint32_t USBIP_RET_UNLINK = 4;

constexpr std::uint32_t USBIP_DIR_OUT = 0;
constexpr std::uint32_t USBIP_DIR_IN = 1;

// The most an OUT transfer of these units carries; anything longer is not
// the kernel talking to a HID device.
constexpr std::uint32_t USBIP_MAX_TRANSFER = 65536;

// A command from vhci-hcd, as far as a HID device needs it.
struct UsbipCommand {
    std::uint32_t command = 0;
    std::uint32_t seqnum = 0;
    std::uint32_t devid = 0;
    std::uint32_t direction = 0;
    std::uint32_t endpoint = 0;
    std::uint32_t transferLength = 0;  // CMD_SUBMIT: the buffer's length, IN or OUT
    std::uint32_t unlinkSeqnum = 0;    // CMD_UNLINK: the submit it cancels
    std::uint8_t setup[USB_SETUP_SIZE] = {};
    const std::uint8_t* outData = nullptr;  // CMD_SUBMIT OUT: transferLength bytes, within the parsed bytes
};

// Parses the command at the start of `bytes`. Returns its size, OUT data
// included; 0 while it is not all there; -1 when it is no command of vhci's.
std::ptrdiff_t parseUsbipCommand(const std::uint8_t* bytes, std::size_t size, UsbipCommand* command);

// The reply headers to `command`.
void putRetSubmit(std::uint8_t* header, const UsbipCommand& command, std::int32_t status, std::uint32_t actualLength);
void putRetUnlink(std::uint8_t* header, const UsbipCommand& command, std::int32_t status);
