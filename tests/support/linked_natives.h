// The nine native methods of a library linked into the test, as a table.
#pragma once

#include "native_table.h"

extern "C" {
JNIEXPORT jobject JNICALL Java_monitor1_WindowsUSB_findAllUSB(JNIEnv*, jclass);
JNIEXPORT jint JNICALL Java_monitor1_WindowsUSB_findUSBDevices(JNIEnv*, jclass, jstring, jint, jint, jint);
JNIEXPORT jstring JNICALL Java_monitor1_WindowsUSB_OrderUPS(JNIEnv*, jclass, jstring, jint, jlong);
JNIEXPORT void JNICALL Java_monitor1_WindowsUSB_closeUSB(JNIEnv*, jclass, jlong);
JNIEXPORT jstring JNICALL Java_monitor1_WindowsUSB_getSeviralNumByIndex(JNIEnv*, jclass, jint);
JNIEXPORT jint JNICALL Java_monitor1_WindowsUSB_getVendorIdByIndex(JNIEnv*, jclass, jint);
JNIEXPORT jint JNICALL Java_monitor1_WindowsUSB_getProductIdByIndex(JNIEnv*, jclass, jint);
JNIEXPORT jlong JNICALL Java_monitor1_WindowsUSB_getHandleByIndex(JNIEnv*, jclass, jint);
JNIEXPORT void JNICALL Java_monitor1_WindowsUSB_freeList(JNIEnv*, jclass);
}

inline Natives linkedNatives() {
    return {Java_monitor1_WindowsUSB_findAllUSB,
            Java_monitor1_WindowsUSB_findUSBDevices,
            Java_monitor1_WindowsUSB_OrderUPS,
            Java_monitor1_WindowsUSB_closeUSB,
            Java_monitor1_WindowsUSB_getSeviralNumByIndex,
            Java_monitor1_WindowsUSB_getVendorIdByIndex,
            Java_monitor1_WindowsUSB_getProductIdByIndex,
            Java_monitor1_WindowsUSB_getHandleByIndex,
            Java_monitor1_WindowsUSB_freeList};
}
