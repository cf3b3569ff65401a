// Java strings in and out of the native methods.
#pragma once

#include <jni.h>

// Every build compiles against one JDK's jni.h and jni_md.h (the cross builds
// against this machine's); the Java types must have Java's widths on the
// target all the same.
static_assert(sizeof(jint) == 4 && sizeof(jlong) == 8 && sizeof(jchar) == 2 && sizeof(jbyte) == 1,
              "jni_md.h does not fit this target");

// A new Java string from library text (a serial number, a reply), never from
// malformed bytes. Null only when the JVM could not make it (an exception is
// then pending).
jstring newJavaString(JNIEnv* env, const char* text);

// The bytes of a Java string for the length of one call.
struct JavaBytes {
    JNIEnv* env;
    jstring string;
    const char* bytes;  // null when the string was null or could not be had
};

JavaBytes acquireBytes(JNIEnv* env, jstring string);
void releaseBytes(const JavaBytes* java);
