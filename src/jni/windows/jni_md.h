// The machine-dependent JNI types for Windows, paired with the JDK's jni.h.
//
// JNICALL is __stdcall, so the 32-bit symbols carry the _name@N decoration the
// JVM looks up. JNIEXPORT is empty on purpose: what the DLL exports, and under
// which names, is decided by the .def file of each architecture alone.
#pragma once

#define JNIEXPORT
#define JNIIMPORT
#define JNICALL __stdcall

typedef int jint;
typedef long long jlong;
typedef signed char jbyte;
