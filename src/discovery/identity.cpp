#include "discovery/identity.h"

#include <algorithm>
#include <cstring>

#include "transport/report_exchange.h"

std::uint32_t replyTextLength(const char* text) {
    const std::size_t length = std::strlen(text);
    const void* cr = std::memchr(text, CR, length);
    const std::size_t upTo = cr != nullptr ? static_cast<std::size_t>(static_cast<const char*>(cr) - text) : length;
    return static_cast<std::uint32_t>(upTo);
}

bool textContains(const char* text, const char* part) { return std::strstr(text, part) != nullptr; }

void takeSerialNumber(DeviceSlot* slot, const char* reply) {
    std::memset(slot->serialNum, 0, sizeof slot->serialNum);
    // The identity reply's CR lies within its first 28 bytes, so this never
    // cuts; the bound keeps the terminating NUL whatever the reply.
    const std::size_t length = std::min<std::size_t>(replyTextLength(reply), SERIAL_SIZE - 1);
    std::memcpy(slot->serialNum, reply, length);
}
