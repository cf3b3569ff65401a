// The native methods that reach the units.
#include <jni.h>

#include "discovery/full_scan.h"
#include "discovery/serial_search.h"
#include "jni/call_lock.h"
#include "jni/java_string.h"
#include "registry/slot_table.h"
#include "transport/device_channel.h"
#include "transport/report_exchange.h"

namespace {

// The Java list of slot handles, or null with the JVM's exception pending.
jobject newHandleList(JNIEnv* env, std::int32_t count) {
    // A failed lookup leaves an exception pending, and JNI allows hardly any call in that state,
    // so each step returns at once.
    jclass listClass = env->FindClass("java/util/ArrayList");
    if (listClass == nullptr) return nullptr;
    jmethodID listInit = env->GetMethodID(listClass, "<init>", "()V");
    if (listInit == nullptr) return nullptr;
    jmethodID add = env->GetMethodID(listClass, "add", "(Ljava/lang/Object;)Z");
    if (add == nullptr) return nullptr;
    jclass longClass = env->FindClass("java/lang/Long");
    if (longClass == nullptr) return nullptr;
    jmethodID longInit = env->GetMethodID(longClass, "<init>", "(J)V");
    if (longInit == nullptr) return nullptr;

    jobject list = env->NewObject(listClass, listInit);
    if (list == nullptr) return nullptr;
    // Slots are read from index 0 up, so the scan must have filled them without gaps: a count of 3
    // gives the handles of slots 0, 1 and 2.
    for (std::int32_t i = 0; i < count; ++i) {
        jobject handle = env->NewObject(longClass, longInit, static_cast<jlong>(handleOf(slotAt(i))));
        if (handle == nullptr) return nullptr;
        env->CallBooleanMethod(list, add, handle);
        // One local reference per element would outgrow the JVM's local
        // frame on a full table.
        env->DeleteLocalRef(handle);
        if (env->ExceptionCheck()) return nullptr;
    }
    env->DeleteLocalRef(longClass);
    env->DeleteLocalRef(listClass);
    return list;
}

jint findUsbDevices(JNIEnv* env, jstring serial, jint productId, jint vendorId, jint slotIndex) {
    const JavaBytes wanted = acquireBytes(env, serial);
    // A null serial gives 0 without a search, as does a failed acquire, whose exception stays
    // pending for the caller.
    if (wanted.bytes == nullptr) return 0;
    const jint found = findDeviceBySerial(wanted.bytes, productId, vendorId, slotIndex);
    releaseBytes(&wanted);
    return found;
}

jstring orderUps(JNIEnv* env, jstring command, jint expectedLength, jlong handle) {
    const JavaBytes bytes = acquireBytes(env, command);
    // A null command gives an empty string; after a failed acquire an exception is pending, and
    // NewStringUTF must not be called then.
    if (bytes.bytes == nullptr) return env->ExceptionCheck() ? nullptr : newJavaString(env, "");
    DeviceSlot* slot = slotFromHandle(handle);
    // A handle that names no slot of the current table, such as 0, gives an empty reply and starts
    // no exchange.
    const char* reply = slot != nullptr ? exchange(bytes.bytes, expectedLength, slot) : "";
    // The reply can lie in the slot's response, so it is copied into a Java string while the lock
    // is still held.
    jstring result = newJavaString(env, reply);
    releaseBytes(&bytes);
    return result;
}

}  // namespace

// Each method runs whole under the lock (jni/call_lock.h).
extern "C" {

JNIEXPORT jobject JNICALL Java_monitor1_WindowsUSB_findAllUSB(JNIEnv* env, jclass) {
    lockNativeCalls();
    // The scan and the reading of its slots share one hold of the lock, so no other native method
    // can replace the table in between.
    const jobject list = newHandleList(env, scanAllDevices());
    unlockNativeCalls();
    return list;
}

JNIEXPORT jint JNICALL Java_monitor1_WindowsUSB_findUSBDevices(JNIEnv* env, jclass, jstring serial, jint productId,
                                                               jint vendorId, jint slotIndex) {
    lockNativeCalls();
    const jint found = findUsbDevices(env, serial, productId, vendorId, slotIndex);
    unlockNativeCalls();
    return found;
}

JNIEXPORT jstring JNICALL Java_monitor1_WindowsUSB_OrderUPS(JNIEnv* env, jclass, jstring command, jint expectedLength,
                                                            jlong handle) {
    lockNativeCalls();
    const jstring reply = orderUps(env, command, expectedLength, handle);
    unlockNativeCalls();
    return reply;
}

JNIEXPORT void JNICALL Java_monitor1_WindowsUSB_closeUSB(JNIEnv*, jclass, jlong handle) {
    lockNativeCalls();
    // The slot stays in the table and its handle still names it, so closing twice does no harm.
    if (DeviceSlot* slot = slotFromHandle(handle)) closeSlot(slot);
    unlockNativeCalls();
}

}  // extern "C"
