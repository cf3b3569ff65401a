// Loads hidups.dll through the Windows loader, resolves the nine native
// methods by their exact exported names, and calls each through a JNIEnv of
// the test's own, under the Win32 verifier (win32_verifier.h):
//   hidups_loader_test FLEET    hidups.dll on the HID devices the system
//                               shows, then on the units of FLEET
//                               (tests/cli/cli.fleet) that the verifier plays
//   hidups_loader_test sim      sim\hidups.dll on the units of the fleet file
//                               HIDUPS_SIMULATION names, or on none without it
// Under wine the system's devices are its own virtual mouse and keyboard,
// which Windows keeps to itself: their read/write opens fail as on Windows,
// so the scan and the search place neither. Prints PASS/FAIL lines; exits
// non-zero on any failure.
#include <windows.h>

extern "C" {
#include <hidsdi.h>
}
#include <setupapi.h>

#include <jni.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "fake_jni_env.h"
#include "fleet/fleet_file.h"
#include "hid_devices.h"
#include "native_methods.h"
#include "verified_natives.h"

namespace {

constexpr jint FOREIGN_SLOT = 5;

int failures = 0;

void check(bool ok, const std::string& what) {
    std::printf("%s %s\n", ok ? "PASS" : "FAIL", what.c_str());
    if (!ok) ++failures;
}

// --- The nine exports ----------------------------------------------------

template <typename Function>
bool resolve(HMODULE dll, const NativeMethod& method, Function* function) {
    const std::string wanted = exportedName(method);
    const std::string plain = jniName(method);
    const std::string decoration = "@" + std::to_string(method.argumentBytes);
    bool onlyWanted = true;
    for (const std::string& form : {plain, plain + decoration, "_" + plain, "_" + plain + decoration}) {
        if (form != wanted && GetProcAddress(dll, form.c_str()) != nullptr) {
            std::printf("  also exported as %s\n", form.c_str());
            onlyWanted = false;
        }
    }
    const FARPROC address = GetProcAddress(dll, wanted.c_str());
    check(address != nullptr && onlyWanted,
          std::string(method.name) + " is exported as " + wanted + " and no other form");
    *function = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
    return address != nullptr;
}

bool resolveAll(HMODULE dll, Natives* natives) {
    return resolveNatives(natives,
                          [dll](const NativeMethod& method, auto* function) { return resolve(dll, method, function); });
}

// --- Calls with a stack check --------------------------------------------

// The low half of the stack pointer; enough to see it move.
[[gnu::always_inline]] inline std::uint32_t stackPointer() {
    std::uint32_t pointer;
    asm volatile("movl %%esp, %0" : "=r"(pointer) : : "memory");
    return pointer;
}

// Calls a native method and checks that it left the stack pointer where it
// was: a 32-bit callee that pops another number of argument bytes than its
// caller pushed moves it.
template <typename Result, typename... Parameters>
[[gnu::noinline]] Result call(const char* name, Result(JNICALL* function)(Parameters...),
                              std::type_identity_t<Parameters>... arguments) {
    const std::uint32_t before = stackPointer();
    struct Checked {
        const char* name;
        std::uint32_t before;
        ~Checked() {
            const std::uint32_t after = stackPointer();
            if (after != before)
                check(false, std::string(name) + " moved the stack pointer by " +
                                 std::to_string(static_cast<std::int32_t>(after - before)));
        }
    } checked{name, before};
    return function(arguments...);
}

std::string textOf(jstring string) {
    const char* text = fakeStringText(string);
    return text != nullptr ? text : "<not a string from NewStringUTF>";
}

HMODULE loadBesideThisProgram(const char* folder) {
    const std::string dll = dllBesideThisProgram(folder);
    HMODULE module = LoadLibraryA(dll.c_str());
    check(module != nullptr, "LoadLibraryA(" + dll + ")");
    return module;
}

// --- The scenarios ---------------------------------------------------------

// Every class reference the test hands in; the methods must never read it.
jclass hostClass() {
    static int marker;
    return reinterpret_cast<jclass>(&marker);
}

void scanSkipsForeignDevices(const Natives& natives, const std::vector<HidDevice>& devices) {
    JNIEnv* env = fakeJniEnv();
    const int handlesBefore = libraryHandles();
    jobject list = call("findAllUSB", natives.findAllUSB, env, hostClass());
    std::vector<jlong> handles;
    check(fakeListValues(list, &handles), "findAllUSB returns a java.util.ArrayList");
    bool onlyWineDevices = true;
    for (const HidDevice& device : devices) onlyWineDevices &= device.vendorId == WINE_VIRTUAL_VENDOR;
    if (onlyWineDevices) {
        check(handles.empty(), "findAllUSB places none of " + std::to_string(devices.size()) + " foreign devices");
        check(libraryHandles() == handlesBefore, "the scan leaves no channel open");
    } else {
        std::printf("SKIP devices other than wine's own are visible: not counting the units found\n");
    }
    for (std::size_t i = 0; i < handles.size(); ++i) {
        const jint index = static_cast<jint>(i);
        check(handles[i] == call("getHandleByIndex", natives.getHandleByIndex, env, hostClass(), index),
              "list element " + std::to_string(i) + " is the handle of slot " + std::to_string(i));
    }

    // Slot 31 is empty in any case.
    check(call("getVendorIdByIndex", natives.getVendorIdByIndex, env, hostClass(), 31) == 0 &&
              call("getProductIdByIndex", natives.getProductIdByIndex, env, hostClass(), 31) == 0,
          "an empty slot reads vendor and product id 0");
    check(textOf(call("getSeviralNumByIndex", natives.getSeviralNumByIndex, env, hostClass(), 31)).empty(),
          "an empty slot reads an empty serial number string");
    const jlong handle30 = call("getHandleByIndex", natives.getHandleByIndex, env, hostClass(), 30);
    const jlong handle31 = call("getHandleByIndex", natives.getHandleByIndex, env, hostClass(), 31);
    check(handle30 != 0 && handle31 != 0 && handle30 != handle31, "slot handles are non-zero and distinct");
}

// The search does not consult the model list, but a collection that Windows
// opens for itself (wine's mouse and keyboard) cannot be opened to probe it.
void searchSkipsSystemCollections(const Natives& natives, const std::vector<HidDevice>& devices) {
    JNIEnv* env = fakeJniEnv();
    for (const HidDevice& device : devices) {
        char ids[64];
        std::snprintf(ids, sizeof ids, "%04X:%04X", device.vendorId, device.productId);
        const int handlesBefore = libraryHandles();
        check(call("findUSBDevices", natives.findUSBDevices, env, hostClass(), fakeString(""), jint{device.productId},
                   jint{device.vendorId}, FOREIGN_SLOT) == 0 &&
                  libraryHandles() == handlesBefore,
              std::string("findUSBDevices does not place the system's collection ") + ids +
                  ", whose read/write open Windows refuses");
    }
}

// Places a played unit that does not answer by its ids, then closes its channel.
void searchPlacesSilentUnit(const Natives& natives, const HidDevice& device, jint slot, const char* situation) {
    JNIEnv* env = fakeJniEnv();
    std::printf("Search into slot %d, %s:\n", static_cast<int>(slot), situation);
    char ids[64];
    std::snprintf(ids, sizeof ids, "vendor %04X product %04X", device.vendorId, device.productId);
    const int handlesBefore = libraryHandles();
    const ULONGLONG started = GetTickCount64();
    const jint found = call("findUSBDevices", natives.findUSBDevices, env, hostClass(), fakeString(""),
                            jint{device.productId}, jint{device.vendorId}, slot);
    std::printf("  findUSBDevices took %llu ms\n", GetTickCount64() - started);
    check(found == 1, std::string("findUSBDevices places the device of ") + ids + " with any serial number");
    check(call("getVendorIdByIndex", natives.getVendorIdByIndex, env, hostClass(), slot) == device.vendorId &&
              call("getProductIdByIndex", natives.getProductIdByIndex, env, hostClass(), slot) == device.productId,
          "the slot reads the device's ids");
    check(textOf(call("getSeviralNumByIndex", natives.getSeviralNumByIndex, env, hostClass(), slot)).empty(),
          "a device that does not answer the identity query gets an empty serial number");
    check(libraryHandles() == handlesBefore + 2, "the placed device holds its channel: a device handle and an event");

    const jlong handle = call("getHandleByIndex", natives.getHandleByIndex, env, hostClass(), slot);
    check(textOf(call("OrderUPS", natives.OrderUPS, env, hostClass(), fakeString("Q1\r"), 2, handle)).empty(),
          "OrderUPS to a device that does not answer returns \"\"");

    call("closeUSB", natives.closeUSB, env, hostClass(), handle);
    check(libraryHandles() == handlesBefore, "closeUSB closes the channel's device handle and event");
    call("closeUSB", natives.closeUSB, env, hostClass(), handle);
    call("closeUSB", natives.closeUSB, env, hostClass(), jlong{0});
    check(libraryHandles() == handlesBefore, "closeUSB again, and closeUSB(0), close nothing more");
    check(textOf(call("OrderUPS", natives.OrderUPS, env, hostClass(), fakeString("Q1\r"), 28, handle)).empty(),
          "OrderUPS on a closed channel returns \"\"");
    check(call("getVendorIdByIndex", natives.getVendorIdByIndex, env, hostClass(), slot) == device.vendorId,
          "the closed slot still reads its ids");
}

// The JVM calls JNI_OnUnload, by the name of its width, when it unloads the
// DLL with the class loader that loaded it: the channel a host left open is
// closed and the table released. The verifier checks it as a native method.
void unloadClosesWhatIsLeftOpen(const Natives& natives, HMODULE dll, const HidDevice& device) {
    using OnUnload = void(JNICALL*)(JavaVM*, void*);
    const char* name = IS_32_BIT ? "_JNI_OnUnload@8" : "JNI_OnUnload";
    const auto onUnload = reinterpret_cast<OnUnload>(reinterpret_cast<void (*)()>(GetProcAddress(dll, name)));
    check(onUnload != nullptr, std::string("JNI_OnUnload is exported as ") + name);
    if (onUnload == nullptr) return;
    JNIEnv* env = fakeJniEnv();
    const int handlesBefore = libraryHandles();
    call("findUSBDevices", natives.findUSBDevices, env, hostClass(), fakeString(""), jint{device.productId},
         jint{device.vendorId}, FOREIGN_SLOT);
    check(libraryHandles() == handlesBefore + 2, "the search leaves the device's channel open");
    const int callerStack = 0;
    enterNativeMethod("JNI_OnUnload");
    call("JNI_OnUnload", onUnload, nullptr, nullptr);
    leaveNativeMethod("JNI_OnUnload", &callerStack);
    check(libraryHandles() == handlesBefore, "JNI_OnUnload closes the channel's device handle and event");
    check(call("getHandleByIndex", natives.getHandleByIndex, env, hostClass(), FOREIGN_SLOT) == 0,
          "JNI_OnUnload releases the table");
}

// cli.fleet, simulated or played: a unit that answers in slot 0, a silent
// one in slot 1, one whose channel does not open in slot 2, and a mouse that
// is no UPS; without a fleet, no units at all.
void fleetUnits(const Natives& natives, bool fleet) {
    JNIEnv* env = fakeJniEnv();
    std::vector<jlong> handles;
    check(fakeListValues(call("findAllUSB", natives.findAllUSB, env, hostClass()), &handles),
          "findAllUSB returns a java.util.ArrayList");
    if (!fleet) {
        check(handles.empty(), "without HIDUPS_SIMULATION the scan finds no unit");
        return;
    }
    check(handles.size() == 3, "the scan finds the fleet's three UPS units, not its mouse");
    if (handles.size() != 3) return;
    check(textOf(call("getSeviralNumByIndex", natives.getSeviralNumByIndex, env, hostClass(), 0)) == "GASV0001" &&
              call("getVendorIdByIndex", natives.getVendorIdByIndex, env, hostClass(), 0) == 0x0665 &&
              call("getProductIdByIndex", natives.getProductIdByIndex, env, hostClass(), 0) == 0x5161,
          "slot 0 holds the answering unit's ids and serial number");
    check(textOf(call("OrderUPS", natives.OrderUPS, env, hostClass(), fakeString("Q1\r"), 47, handles[0])) ==
              "(230.0 230.0 230.0 015 50.0 13.6 25.0 00001001\r",
          "OrderUPS gets its status reply");
    check(textOf(call("OrderUPS", natives.OrderUPS, env, hostClass(), fakeString("Q1\r"), 47, handles[1])).empty(),
          "the silent unit gives \"\"");
    check(call("findUSBDevices", natives.findUSBDevices, env, hostClass(), fakeString("GASV0001"), jint{0x5161},
               jint{0x0665}, jint{9}) == 1 &&
              textOf(call("getSeviralNumByIndex", natives.getSeviralNumByIndex, env, hostClass(), 9)) == "GASV0001",
          "findUSBDevices places the unit by its serial number in slot 9");
    for (jlong handle : handles) call("closeUSB", natives.closeUSB, env, hostClass(), handle);
    call("closeUSB", natives.closeUSB, env, hostClass(),
         call("getHandleByIndex", natives.getHandleByIndex, env, hostClass(), 9));
}

// The JNIEnv's own counts and the summary line; the exit status.
int finish() {
    check(fakeJniMisuses() == 0, "no misuse of the JNIEnv");
    check(fakeOpenUtfChars() == 0, "every GetStringUTFChars was given back");
    std::printf("%s: %d failure(s)\n", failures == 0 ? "PASS" : "FAIL", failures);
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc != 2) {
        std::printf("usage: hidups_loader_test FLEET | sim\n");
        return 2;
    }
    const bool simulated = std::strcmp(argv[1], "sim") == 0;
    std::printf("%d-bit %shidups.dll under the Windows loader\n", IS_32_BIT ? 32 : 64, simulated ? "sim\\" : "");
    HMODULE dll = loadBesideThisProgram(simulated ? "sim\\" : "");
    Natives natives{};
    if (dll == nullptr || !resolveAll(dll, &natives)) {
        std::printf("FAIL cannot go on without the nine methods\n");
        return 1;
    }
    JNIEnv* env = fakeJniEnv();
    if (simulated) {
        call("freeList", natives.freeList, env, hostClass());
        fleetUnits(natives, std::getenv("HIDUPS_SIMULATION") != nullptr);
        call("freeList", natives.freeList, env, hostClass());
        return finish();
    }

    std::vector<SimUnit> units;
    std::string error;
    if (!loadFleetFile(argv[1], &units, &error)) {
        std::printf("FAIL %s\n", error.c_str());
        return 1;
    }
    check(verifyNatives(dll, &natives), "the verifier stands between hidups.dll and the system");
    call("freeList", natives.freeList, env, hostClass());
    std::printf("HID devices that open for reading and writing, with their capabilities:\n");
    const std::vector<HidDevice> devices = usableHidDevices(true);
    scanSkipsForeignDevices(natives, devices);
    searchSkipsSystemCollections(natives, devices);
    call("freeList", natives.freeList, env, hostClass());

    std::printf("The units of %s, played by the verifier:\n", argv[1]);
    playUnits(units);
    fleetUnits(natives, true);
    call("freeList", natives.freeList, env, hostClass());
    const HidDevice silent{0x06DA, 0x0003, 9, 9};
    searchPlacesSilentUnit(natives, silent, FOREIGN_SLOT, "in the table of the scan");
    call("freeList", natives.freeList, env, hostClass());
    call("freeList", natives.freeList, env, hostClass());
    searchPlacesSilentUnit(natives, silent, 0, "after freeList twice: the search makes a table");
    unloadClosesWhatIsLeftOpen(natives, dll, silent);
    call("freeList", natives.freeList, env, hostClass());
    const HeldByLibrary held = heldByLibrary();
    check(held.channels + held.probes + held.events + held.sets + held.preparsed + held.blocks + held.pending == 0,
          "after closeUSB and freeList the library holds nothing");
    return finish();
}
