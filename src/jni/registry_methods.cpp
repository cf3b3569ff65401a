// The native methods that read or release the slot table, and the release
// when the library is unloaded.
#include <jni.h>

#include "jni/call_lock.h"
#include "jni/java_string.h"
#include "registry/slot_table.h"
#include "transport/device_channel.h"

namespace {

// Closes the channels still open and releases the table, under the lock.
void releaseTable() {
    lockNativeCalls();
    closeChannelsAndFreeSlotTable();
    unlockNativeCalls();
}

}  // namespace

// An index that names no slot of an existing table reads as an empty slot.
// Each method runs whole under the lock (jni/call_lock.h).
extern "C" {

JNIEXPORT jstring JNICALL Java_monitor1_WindowsUSB_getSeviralNumByIndex(JNIEnv* env, jclass, jint index) {
    lockNativeCalls();
    const DeviceSlot* slot = slotAt(index);
    const jstring serial = newJavaString(env, slot != nullptr ? slot->serialNum : "");
    unlockNativeCalls();
    return serial;
}

JNIEXPORT jint JNICALL Java_monitor1_WindowsUSB_getVendorIdByIndex(JNIEnv*, jclass, jint index) {
    lockNativeCalls();
    const DeviceSlot* slot = slotAt(index);
    const jint vendorId = slot != nullptr ? slot->vendorId : 0;
    unlockNativeCalls();
    return vendorId;
}

JNIEXPORT jint JNICALL Java_monitor1_WindowsUSB_getProductIdByIndex(JNIEnv*, jclass, jint index) {
    lockNativeCalls();
    const DeviceSlot* slot = slotAt(index);
    const jint productId = slot != nullptr ? slot->productId : 0;
    unlockNativeCalls();
    return productId;
}

JNIEXPORT jlong JNICALL Java_monitor1_WindowsUSB_getHandleByIndex(JNIEnv*, jclass, jint index) {
    lockNativeCalls();
    const DeviceSlot* slot = slotAt(index);
    const jlong handle = slot != nullptr ? handleOf(slot) : 0;
    unlockNativeCalls();
    return handle;
}

JNIEXPORT void JNICALL Java_monitor1_WindowsUSB_freeList(JNIEnv*, jclass) { releaseTable(); }

// The JVM calls this when the class loader that loaded the library is
// collected, then unloads the library; a host that redeploys without calling
// freeList would otherwise leave the table and its channels behind for good.
// No native method can be running then (its class would still be reachable),
// but the lock is taken like every call that reaches the table.
JNIEXPORT void JNICALL JNI_OnUnload(JavaVM*, void*) { releaseTable(); }

}  // extern "C"
