// The nine native methods of hidups.dll as the Windows test programs find
// them: by the exact name the JVM of this width looks up.
#pragma once

#include <windows.h>

#include <jni.h>

#include <cstdio>
#include <string>
#include <type_traits>

#include "native_table.h"

constexpr bool IS_32_BIT = sizeof(void*) == 4;

struct NativeMethod {
    const char* name;
    int argumentBytes;
};

inline std::string jniName(const NativeMethod& method) {
    return std::string("Java_monitor1_WindowsUSB_") + method.name;
}

// The name the JVM of this width looks up: 32-bit stdcall decoration, or none.
inline std::string exportedName(const NativeMethod& method) {
    if (!IS_32_BIT) return jniName(method);
    // Appended piece by piece: GCC 12 warns wrongly (-Wrestrict) on one long sum once this is inlined.
    std::string name = "_";
    name += jniName(method);
    name += "@";
    name += std::to_string(method.argumentBytes);
    return name;
}

// Calls resolve(method, &natives->member) for each of the nine; true when
// every call did.
template <typename Resolve>
bool resolveNatives(Natives* natives, Resolve resolve) {
    bool all = true;
    all &= resolve(NativeMethod{"findAllUSB", 8}, &natives->findAllUSB);
    all &= resolve(NativeMethod{"findUSBDevices", 24}, &natives->findUSBDevices);
    all &= resolve(NativeMethod{"OrderUPS", 24}, &natives->OrderUPS);
    all &= resolve(NativeMethod{"closeUSB", 16}, &natives->closeUSB);
    all &= resolve(NativeMethod{"getSeviralNumByIndex", 12}, &natives->getSeviralNumByIndex);
    all &= resolve(NativeMethod{"getVendorIdByIndex", 12}, &natives->getVendorIdByIndex);
    all &= resolve(NativeMethod{"getProductIdByIndex", 12}, &natives->getProductIdByIndex);
    all &= resolve(NativeMethod{"getHandleByIndex", 12}, &natives->getHandleByIndex);
    all &= resolve(NativeMethod{"freeList", 8}, &natives->freeList);
    return all;
}

// The path of hidups.dll beside this program.
// `folder` is "" or a subfolder with its backslash: "sim\\" for the simulated DLL.
inline std::string dllBesideThisProgram(const char* folder = "") {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dll(path, length);
    dll.erase(dll.find_last_of("\\/") + 1);
    return dll + folder + "hidups.dll";
}

// Loads hidups.dll from beside this program and finds the nine methods in
// it; prints a FAIL line for what is missing.
inline bool loadNativesBesideThisProgram(Natives* natives) {
    const std::string dll = dllBesideThisProgram();
    HMODULE module = LoadLibraryA(dll.c_str());
    if (module == nullptr) {
        std::printf("FAIL LoadLibraryA(%s)\n", dll.c_str());
        return false;
    }
    return resolveNatives(natives, [module](const NativeMethod& method, auto* function) {
        const std::string name = exportedName(method);
        const FARPROC address = GetProcAddress(module, name.c_str());
        if (address == nullptr) std::printf("FAIL no export %s\n", name.c_str());
        *function =
            reinterpret_cast<std::remove_reference_t<decltype(*function)>>(reinterpret_cast<void (*)()>(address));
        return address != nullptr;
    });
}
