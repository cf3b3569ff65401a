// The native methods that read or release the slot table.
#include <jni.h>

#include "jni/java_string.h"
#include "registry/slot_table.h"
#include "transport/device_channel.h"

// An index that names no slot of an existing table reads as an empty slot.
extern "C" {

JNIEXPORT jstring JNICALL Java_monitor1_WindowsUSB_getSeviralNumByIndex(JNIEnv* env, jclass, jint index) {
    const DeviceSlot* slot = slotAt(index);
    return newJavaString(env, slot != nullptr ? slot->serialNum : "");
}

JNIEXPORT jint JNICALL Java_monitor1_WindowsUSB_getVendorIdByIndex(JNIEnv*, jclass, jint index) {
    const DeviceSlot* slot = slotAt(index);
    return slot != nullptr ? slot->vendorId : 0;
}

JNIEXPORT jint JNICALL Java_monitor1_WindowsUSB_getProductIdByIndex(JNIEnv*, jclass, jint index) {
    const DeviceSlot* slot = slotAt(index);
    return slot != nullptr ? slot->productId : 0;
}

JNIEXPORT jlong JNICALL Java_monitor1_WindowsUSB_getHandleByIndex(JNIEnv*, jclass, jint index) {
    const DeviceSlot* slot = slotAt(index);
    return slot != nullptr ? handleOf(slot) : 0;
}

JNIEXPORT void JNICALL Java_monitor1_WindowsUSB_freeList(JNIEnv*, jclass) { releaseSlotTable(); }

}  // extern "C"
