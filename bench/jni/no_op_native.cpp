// The floor under any native OrderUPS: a native method with OrderUPS's
// arguments that does nothing but return the reply text as a new String.
#include <jni.h>

namespace {
constexpr char REPLY[] = "(230.0 230.0 230.0 015 50.0 13.6 25.0 00001001\r";
}

extern "C" JNIEXPORT jstring JNICALL Java_hidupsbench_OrderUpsBench_noOpOrder(JNIEnv* env, jclass, jstring, jint,
                                                                             jlong) {
    return env->NewStringUTF(REPLY);
}
