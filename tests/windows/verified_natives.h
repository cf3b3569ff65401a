// The nine native methods of hidups.dll under the Win32 verifier
// (win32_verifier.h): each call is bracketed so that the verifier checks
// what the library leaves behind at its return.
#pragma once

#include <windows.h>

#include <type_traits>

#include "native_methods.h"
#include "win32_verifier.h"

template <int N, typename Function>
struct VerifiedNative;

template <int N, typename Result, typename... Arguments>
struct VerifiedNative<N, Result(JNICALL*)(Arguments...)> {
    static inline Result(JNICALL* real)(Arguments...) = nullptr;
    static inline const char* name = nullptr;

    static Result JNICALL call(Arguments... arguments) {
        // The called method's frames lie below this local.
        const int callerStack = 0;
        enterNativeMethod(name);
        if constexpr (std::is_void_v<Result>) {
            real(arguments...);
            leaveNativeMethod(name, &callerStack);
        } else {
            const Result result = real(arguments...);
            leaveNativeMethod(name, &callerStack);
            return result;
        }
    }
};

template <int N, typename Function>
void verifyNative(const char* name, Function* function) {
    using Wrapper = VerifiedNative<N, Function>;
    Wrapper::real = *function;
    Wrapper::name = name;
    *function = &Wrapper::call;
}

// Repoints the DLL's imports to the verifier and wraps the nine methods;
// false when the DLL has none of the imports the verifier knows.
inline bool verifyNatives(HMODULE dll, Natives* natives) {
    if (!startVerifying(dll, true)) return false;
    verifyNative<0>("findAllUSB", &natives->findAllUSB);
    verifyNative<1>("findUSBDevices", &natives->findUSBDevices);
    verifyNative<2>("OrderUPS", &natives->OrderUPS);
    verifyNative<3>("closeUSB", &natives->closeUSB);
    verifyNative<4>("getSeviralNumByIndex", &natives->getSeviralNumByIndex);
    verifyNative<5>("getVendorIdByIndex", &natives->getVendorIdByIndex);
    verifyNative<6>("getProductIdByIndex", &natives->getProductIdByIndex);
    verifyNative<7>("getHandleByIndex", &natives->getHandleByIndex);
    verifyNative<8>("freeList", &natives->freeList);
    return true;
}
