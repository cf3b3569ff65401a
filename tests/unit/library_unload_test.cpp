// The library's unload (JNI_OnUnload) on the simulator: a host whose class
// loader goes without freeList must leave no channel open and no table behind.
#include <gtest/gtest.h>

#include <jni.h>

#include <vector>

#include "../support/fake_jni_env.h"
#include "registry/slot_table.h"
#include "sim_leftovers.h"

extern "C" {
JNIEXPORT jobject JNICALL Java_monitor1_WindowsUSB_findAllUSB(JNIEnv*, jclass);
JNIEXPORT jint JNICALL Java_monitor1_WindowsUSB_findUSBDevices(JNIEnv*, jclass, jstring, jint, jint, jint);
JNIEXPORT void JNICALL Java_monitor1_WindowsUSB_closeUSB(JNIEnv*, jclass, jlong);
}

namespace {

constexpr jint SEARCH_SLOT = 9;

// Units that answer, stay silent and fail to open their channel: each leaves
// its slot in another channel state.
void plugUnits() {
    simReset();
    SimUnit answers = simUnitWith(0x0665, 0x5161, 9, 9);
    addAnswer(&answers, "SASV07?\r", "GASV0001\r");
    simAddUnit(answers);
    SimUnit silent = simUnitWith(0x06DA, 0x0003, 9, 9);
    silent.silent = true;
    simAddUnit(silent);
    SimUnit noChannel = simUnitWith(0x06DA, 0x0004, 9, 9);
    noChannel.callFaults.channelOpenFails = true;
    simAddUnit(noChannel);
}

TEST(LibraryUnload, ClosesEveryChannelAndFreesTheTable) {
    plugUnits();
    JNIEnv* env = fakeJniEnv();
    std::vector<jlong> handles;
    ASSERT_TRUE(fakeListValues(Java_monitor1_WindowsUSB_findAllUSB(env, nullptr), &handles));
    ASSERT_EQ(handles.size(), 3u);
    ASSERT_EQ(
        Java_monitor1_WindowsUSB_findUSBDevices(env, nullptr, fakeString("GASV0001"), 0x5161, 0x0665, SEARCH_SLOT), 1);
    // One channel closed by the host, the others left as a redeploy leaves them.
    Java_monitor1_WindowsUSB_closeUSB(env, nullptr, handles[1]);
    ASSERT_EQ(simOpenHandleCount(), 2) << "the answering unit's channels in slots 0 and the search's slot";
    ASSERT_EQ(simOpenEventCount(), 3) << "and the event of the channel that did not open";

    JNI_OnUnload(nullptr, nullptr);
    expectNothingLeft();
    EXPECT_FALSE(hasSlotTable());

    // Nothing is left to do a second time, and a scan afterwards works as on a fresh load.
    JNI_OnUnload(nullptr, nullptr);
    ASSERT_TRUE(fakeListValues(Java_monitor1_WindowsUSB_findAllUSB(env, nullptr), &handles));
    EXPECT_EQ(handles.size(), 3u);
    JNI_OnUnload(nullptr, nullptr);
    expectNothingLeft();
    EXPECT_EQ(fakeJniMisuses(), 0);
    EXPECT_EQ(fakeOpenUtfChars(), 0);
}

}  // namespace
