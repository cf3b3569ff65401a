#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>

#include "registry/model_list.h"
#include "registry/slot_table.h"

namespace {

struct ModelCase {
    std::int32_t productId;
    std::int32_t vendorId;
    // Unsupported pairs get class 8 too, so the class alone does not tell whether a model is
    // supported.
    std::int32_t modelClass;
    bool supported;  // as isSupportedModel(vendorId, productId) sees the pair
};

// The seven supported pairs and their neighbours, including ids swapped.
constexpr ModelCase MODEL_CASES[] = {
    {0x5161, 0x0665, 8, true},   {0x0003, 0x06DA, 64, true},  {0x0004, 0x06DA, 64, true}, {0x0005, 0x06DA, 80, true},
    {0x0201, 0x06DA, 128, true}, {0x00C9, 0x14F0, 80, true},  {0x001F, 0x03F0, 8, true},  {0x0006, 0x06DA, 8, false},
    {0x0003, 0x14F0, 8, false},  {0x00CA, 0x14F0, 8, false},  {0x0003, 0x0665, 8, false}, {0x06DA, 0x0201, 8, false},
    {0x0000, 0x0000, 8, false},  {0x15161, 0x0665, 8, false},
};

TEST(ModelList, ClassAndSupportForEveryCase) {
    for (const ModelCase& c : MODEL_CASES) {
        SCOPED_TRACE(testing::Message() << std::hex << "pid " << c.productId << " vid " << c.vendorId);
        EXPECT_EQ(modelClassOf(c.productId, c.vendorId), c.modelClass);
        // isSupportedModel takes 16-bit ids: 0x15161 would be cut to 0x5161 and look supported.
        // modelClassOf takes the wide value and must not cut it.
        if (c.productId <= 0xFFFF && c.vendorId <= 0xFFFF) {
            EXPECT_EQ(isSupportedModel(static_cast<std::uint16_t>(c.vendorId), static_cast<std::uint16_t>(c.productId)),
                      c.supported);
        }
    }
}

TEST(ModelList, OnlyTheProductIdDecidesTheStopAtCr) {
    EXPECT_TRUE(repliesStopAtCr(0x5161));
    for (std::int32_t productId : {0x0003, 0x0201, 0x001F, 0x0665, 0x15161, 0}) {
        EXPECT_FALSE(repliesStopAtCr(productId)) << std::hex << productId;
    }
}

class SlotTable : public ::testing::Test {
protected:
    void SetUp() override { freeSlotTable(); }
    void TearDown() override { freeSlotTable(); }
};

TEST_F(SlotTable, NoTableNamesNoSlot) {
    EXPECT_FALSE(hasSlotTable());
    EXPECT_EQ(slotAt(0), nullptr);
    freeSlotTable();
    freeSlotTable();
    EXPECT_FALSE(hasSlotTable());
}

TEST_F(SlotTable, NewTableIsEmptyEvenWhereAnOldOneLay) {
    allocateSlotTable();
    // Filling the old slots makes stale contents visible if the new table lands on the same
    // memory.
    for (int i = 0; i < MAX_SLOTS; ++i) {
        DeviceSlot* slot = slotAt(i);
        slot->vendorId = 0x0665;
        std::strcpy(slot->serialNum, "GASV0001");
        std::memset(slot->response, 'x', sizeof slot->response);
    }
    freeSlotTable();
    allocateSlotTable();
    for (int i = 0; i < MAX_SLOTS; ++i) {
        const DeviceSlot* slot = slotAt(i);
        EXPECT_EQ(slot->vendorId, 0);
        EXPECT_EQ(slot->productId, 0);
        EXPECT_STREQ(slot->serialNum, "");
        EXPECT_EQ(slot->response[0], 0);
        EXPECT_EQ(slot->deviceHandle, NO_HANDLE);
        EXPECT_EQ(ioEventOf(slot), NO_HANDLE);
    }
}

TEST_F(SlotTable, HandlesAreDistinctAndNameTheirSlotOnly) {
    allocateSlotTable();
    std::set<std::int64_t> seen;
    for (int i = 0; i < MAX_SLOTS; ++i) {
        const std::int64_t handle = handleOf(slotAt(i));
        EXPECT_NE(handle, 0);
        EXPECT_TRUE(seen.insert(handle).second);
        EXPECT_EQ(slotFromHandle(handle), slotAt(i));
    }
    EXPECT_EQ(slotAt(-1), nullptr);
    EXPECT_EQ(slotAt(MAX_SLOTS), nullptr);

    const std::int64_t first = handleOf(slotAt(0));
    const std::int64_t last = handleOf(slotAt(MAX_SLOTS - 1));
    const std::int64_t size = static_cast<std::int64_t>(sizeof(DeviceSlot));
    // In turn: zero, an address inside the first slot, one slot before the table, one slot past
    // its end, an aligned address inside the last slot, and -1. Only the exact start of a slot may
    // be accepted.
    for (std::int64_t stray : {std::int64_t{0}, first + 1, first - size, last + size, last + 8, std::int64_t{-1}}) {
        EXPECT_EQ(slotFromHandle(stray), nullptr) << stray;
    }
    freeSlotTable();
    // The handle is a plain number, so it can still be passed in after the table is gone and has
    // to be refused.
    EXPECT_EQ(slotFromHandle(first), nullptr) << "a handle outlived its table";
}

// A 32-bit build's handle is its slot's address widened with its sign, so a
// slot above 2 GB has a negative handle; only the low 32 bits name the slot,
// so the same address widened without its sign names it too.
TEST_F(SlotTable, A32BitHandleIsNamedByItsLowBits) {
    if (sizeof(void*) != 4) GTEST_SKIP() << "64-bit addresses fill the handle";
    allocateSlotTable();
    constexpr std::int64_t LOW_BITS = 0xFFFFFFFF;
    for (int i = 0; i < MAX_SLOTS; ++i) {
        const std::int64_t handle = handleOf(slotAt(i));
        const auto address = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(slotAt(i)));
        EXPECT_EQ(handle, static_cast<std::int32_t>(address)) << "sign-extended";
        EXPECT_EQ(slotFromHandle(handle & LOW_BITS), slotAt(i));
        EXPECT_EQ(slotFromHandle(handle | ~LOW_BITS), slotAt(i));
    }
}

}  // namespace
