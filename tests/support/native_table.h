// The nine native methods as a table of function pointers, so that a test
// reaches them the same way whether it found them in a DLL by name or
// linked them in.
#pragma once

#include <jni.h>

struct Natives {
    jobject(JNICALL* findAllUSB)(JNIEnv*, jclass);
    jint(JNICALL* findUSBDevices)(JNIEnv*, jclass, jstring, jint, jint, jint);
    jstring(JNICALL* OrderUPS)(JNIEnv*, jclass, jstring, jint, jlong);
    void(JNICALL* closeUSB)(JNIEnv*, jclass, jlong);
    jstring(JNICALL* getSeviralNumByIndex)(JNIEnv*, jclass, jint);
    jint(JNICALL* getVendorIdByIndex)(JNIEnv*, jclass, jint);
    jint(JNICALL* getProductIdByIndex)(JNIEnv*, jclass, jint);
    jlong(JNICALL* getHandleByIndex)(JNIEnv*, jclass, jint);
    void(JNICALL* freeList)(JNIEnv*, jclass);
};
