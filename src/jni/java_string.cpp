#include "jni/java_string.h"

#include <cstring>

#include "jni/modified_utf8.h"
#include "registry/device_slot.h"

jstring newJavaString(JNIEnv* env, const char* text) {
    // Every text the library returns lives in a slot's response or serial
    // number, so it is shorter than RESPONSE_SIZE.
    char safe[modifiedUtf8Capacity(RESPONSE_SIZE)];
    toModifiedUtf8(text, safe, sizeof safe);
    return env->NewStringUTF(safe);
}

JavaBytes acquireBytes(JNIEnv* env, jstring string) {
    JavaBytes java{env, string, nullptr};
    if (string != nullptr) java.bytes = env->GetStringUTFChars(string, nullptr);
    return java;
}

void releaseBytes(const JavaBytes* java) {
    if (java->bytes != nullptr) java->env->ReleaseStringUTFChars(java->string, java->bytes);
}
