// A JNIEnv of the test's own for calling the native methods without a JVM,
// from one thread or several: the DLL's under wine, and the simulated
// library's in the threaded test. It serves the calls the methods make on fake Java objects, and counts
// every misuse: a call through any other slot of the function table, a class,
// method or object it does not know, a reference used after DeleteLocalRef,
// string bytes not given back.
#pragma once

#include <jni.h>

#include <vector>

JNIEnv* fakeJniEnv();

// A Java string holding `text`, as the JVM would pass it in.
jstring fakeString(const char* text);
// The text of a string that NewStringUTF made, or null when `string` is not one.
const char* fakeStringText(jobject string);
// The values of the Longs in a java.util.ArrayList that NewObject made; false
// when `list` is not one.
bool fakeListValues(jobject list, std::vector<jlong>* values);

// Misuses counted so far; each is printed as a FAIL line when it happens.
int fakeJniMisuses();
// Byte strings from GetStringUTFChars not yet given back.
int fakeOpenUtfChars();
