#include "unit_descriptor.h"

#include <initializer_list>

namespace {

struct Writer {
    std::uint8_t* out;
    std::size_t size;
};

void put(Writer* w, std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) {
        w->out[w->size++] = b;
    }
}

// A field of `count` bytes as one main item (0x81 input, 0x91 output).
void putField(Writer* w, std::uint16_t length, std::uint8_t mainItem) {
    if (length < 2) {
        return;
    }
    const auto count = static_cast<std::uint16_t>(length - 1);  // the ID byte is not data
    put(w, {0x96, static_cast<std::uint8_t>(count & 0xFF), static_cast<std::uint8_t>(count >> 8), 0x09, 0x01, mainItem,
            0x02});
}

}  // namespace

// NOLINTNEXTLINE(readability-non-const-parameter): written through the Writer
std::size_t buildUnitDescriptor(const SimUnit& unit, std::uint8_t* out) {
    Writer w{out, 0};
    put(&w, {0x06, 0x00, 0xFF,  // Usage Page (vendor-defined 0xFF00)
             0x09, 0x01,        // Usage (1)
             0xA1, 0x01});      // Collection (Application)
    if (unit.reportId != 0) {
        put(&w, {0x85, unit.reportId});
    }
    put(&w, {0x15, 0x00,        // Logical Minimum (0)
             0x26, 0xFF, 0x00,  // Logical Maximum (255)
             0x75, 0x08});      // Report Size (8)
    putField(&w, unit.inputLength, 0x81);
    putField(&w, unit.outputLength, 0x91);
    put(&w, {0xC0});
    return w.size;
}
