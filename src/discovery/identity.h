// The identity query and the serial number text taken from its reply.
#pragma once

#include <cstdint>

#include "registry/device_slot.h"

constexpr const char* IDENTITY_QUERY = "SASV07?\r";
constexpr std::int32_t IDENTITY_REPLY_LENGTH = 28;
constexpr int IDENTITY_ATTEMPTS = 3;
constexpr const char* NAK_MARK = "NAK";
constexpr const char* SERIAL_MARK = "GASV";

// The index of the text's first CR, or its length when it holds none.
std::uint32_t replyTextLength(const char* text);

// Byte-for-byte substring test; every text contains the empty text.
bool textContains(const char* text, const char* part);

inline bool replyIsEmpty(const char* reply) { return reply[0] == '\0'; }

// The reply's text before its first CR becomes the slot's serial number.
void takeSerialNumber(DeviceSlot* slot, const char* reply);
