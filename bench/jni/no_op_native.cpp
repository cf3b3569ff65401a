// The floor under any native OrderUPS: a native method with OrderUPS's
// arguments that does nothing but return the reply text as a new String.
#include <jni.h>

#include "q1_exchange.h"

extern "C" JNIEXPORT jstring JNICALL Java_hidupsbench_OrderUpsBench_noOpOrder(JNIEnv* env, jclass, jstring, jint,
                                                                              jlong) {
    return env->NewStringUTF(Q1_REPLY);
}
