// One virtual HID device on /dev/uhid.
#pragma once

#include "fleet/unit_model.h"

#include <linux/uhid.h>

#include <cstddef>
#include <cstdint>

// Opens /dev/uhid and asks the kernel for a USB-bus HID device with the
// unit's ids and report lengths. `uniq` tells the device apart in sysfs.
// Returns the device's descriptor, or -1 with errno set.
int uhidCreate(const SimUnit& unit, const char* name, const char* uniq);

// Sends one input report as the device would put it on the wire.
bool uhidSendInput(int fd, const std::uint8_t* data, std::size_t size);

// Answers a get- or set-report request with an error, so the kernel need not
// wait for its time-out: the units speak only through input and output reports.
bool uhidRefuseRequest(int fd, const uhid_event& request);

// Reads one event; false when none is waiting (errno EAGAIN) or the device failed.
bool uhidReadEvent(int fd, uhid_event* event);
