// Loads hidups.dll through the Windows loader, resolves the nine native
// methods by their exact exported names, and calls each through a JNIEnv of
// the test's own on the HID devices the system shows. Under wine these are its
// own virtual mouse and keyboard, which match no supported model: the scan
// must step over them, and the search, which does not consult the model list,
// must place one. With the argument "sim" it loads sim\hidups.dll instead, on
// the units of the fleet file HIDUPS_SIMULATION names (tests/cli/cli.fleet),
// or on none without it. Prints PASS/FAIL lines; exits non-zero on any failure.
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
#include "hid_devices.h"
#include "native_methods.h"

namespace {

// A slot well past the start of the table, so the search is seen to use the slot it is given and
// not the first free one.
constexpr jint FOREIGN_SLOT = 5;

int failures = 0;

// Records a failure and goes on, so one run reports everything that is wrong. The exit code comes
// from `failures` at the end.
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
    // For a method X with 12 argument bytes the four forms are X, X@12, _X and _X@12. Only the
    // wanted one may resolve, so a stray alias or a wrong decoration shows up here.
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
    // Tells only whether there is an address to call. An extra exported form fails the check above
    // but does not stop the run.
    return address != nullptr;
}

bool resolveAll(HMODULE dll, Natives* natives) {
    return resolveNatives(natives,
                          [dll](const NativeMethod& method, auto* function) { return resolve(dll, method, function); });
}

// --- Calls with a stack check --------------------------------------------

// The low half of the stack pointer; enough to see it move.
[[gnu::always_inline]] inline std::uint32_t stackPointer() {
    // Inlined by force: in a function of its own this would read that function's frame, not the
    // caller's.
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
    // The parameter types are deduced from the function pointer alone, through type_identity_t, so
    // a plain 31 or 2 converts to the jint the method declares.
    const std::uint32_t before = stackPointer();
    struct Checked {
        const char* name;
        std::uint32_t before;
        // A destructor runs after the native method has returned and its result is in place, which
        // also makes this work for methods that return void.
        ~Checked() {
            const std::uint32_t after = stackPointer();
            // If the caller passes 16 bytes and the callee pops only 12, `after` is 4 below
            // `before`. The unsigned difference 0xFFFFFFFC then prints as -4.
            if (after != before)
                check(false, std::string(name) + " moved the stack pointer by " +
                                 std::to_string(static_cast<std::int32_t>(after - before)));
        }
    } checked{name, before};
    return function(arguments...);
}

std::string textOf(jstring string) {
    const char* text = fakeStringText(string);
    // The substitute text is not empty, so a null or foreign result fails the checks that expect
    // an empty string instead of passing as one.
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
    // Its address is no object of the fake JNIEnv, so a method that passed it to GetMethodID or
    // NewObject would be counted as a misuse.
    static int marker;
    return reinterpret_cast<jclass>(&marker);
}

void scanSkipsForeignDevices(const Natives& natives, const std::vector<HidDevice>& devices) {
    JNIEnv* env = fakeJniEnv();
    // Taken before the scan and compared after it, so a probe handle left open shows as a higher
    // count.
    const DWORD handlesBefore = handleCount();
    jobject list = call("findAllUSB", natives.findAllUSB, env, hostClass());
    std::vector<jlong> handles;
    check(fakeListValues(list, &handles), "findAllUSB returns a java.util.ArrayList");
    bool onlyWineDevices = true;
    // Stays true for an empty device list; the scan must then place nothing, just as with wine's
    // devices alone.
    for (const HidDevice& device : devices) onlyWineDevices &= device.vendorId == WINE_VIRTUAL_VENDOR;
    if (onlyWineDevices) {
        check(handles.empty(), "findAllUSB places none of " + std::to_string(devices.size()) + " foreign devices");
        check(handleCount() == handlesBefore, "the scan closes every probe handle it opened");
    } else {
        std::printf("SKIP devices other than wine's own are visible: not counting the units found\n");
    }
    // The list must follow slot order: element 0 equals the handle of slot 0, and so on. With an
    // empty list the loop checks nothing.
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
    // Both slots are unused, so a handle names the slot itself and does not depend on a device
    // being placed there.
    const jlong handle30 = call("getHandleByIndex", natives.getHandleByIndex, env, hostClass(), 30);
    const jlong handle31 = call("getHandleByIndex", natives.getHandleByIndex, env, hostClass(), 31);
    check(handle30 != 0 && handle31 != 0 && handle30 != handle31, "slot handles are non-zero and distinct");
}

// Places the first usable device by its ids, then closes its channel.
void searchPlacesForeignDevice(const Natives& natives, const HidDevice& device, jint slot, const char* situation) {
    JNIEnv* env = fakeJniEnv();
    std::printf("Search into slot %d, %s:\n", static_cast<int>(slot), situation);
    char ids[64];
    std::snprintf(ids, sizeof ids, "vendor %04X product %04X", device.vendorId, device.productId);
    // The baseline for each handle check below: two more while the channel is open, and this
    // number again after each close.
    const DWORD handlesBefore = handleCount();
    const ULONGLONG started = GetTickCount64();
    // The product id goes before the vendor id. Swapping them would still compile, since both are
    // jint.
    const jint found = call("findUSBDevices", natives.findUSBDevices, env, hostClass(), fakeString(""),
                            jint{device.productId}, jint{device.vendorId}, slot);
    std::printf("  findUSBDevices took %llu ms\n", GetTickCount64() - started);
    check(found == 1, std::string("findUSBDevices places the device of ") + ids + " with any serial number");
    check(call("getVendorIdByIndex", natives.getVendorIdByIndex, env, hostClass(), slot) == device.vendorId &&
              call("getProductIdByIndex", natives.getProductIdByIndex, env, hostClass(), slot) == device.productId,
          "the slot reads the device's ids");
    check(textOf(call("getSeviralNumByIndex", natives.getSeviralNumByIndex, env, hostClass(), slot)).empty(),
          "a device that does not answer the identity query gets an empty serial number");
    // This count is taken while the channel is open, so it must come before the closeUSB calls.
    check(handleCount() == handlesBefore + 2, "the placed device holds its channel: a device handle and an event");

    // Kept in a variable because the same value is used again after the close, to see how a stale
    // handle is treated.
    const jlong handle = call("getHandleByIndex", natives.getHandleByIndex, env, hostClass(), slot);
    check(textOf(call("OrderUPS", natives.OrderUPS, env, hostClass(), fakeString("Q1\r"), 2, handle)).empty(),
          "OrderUPS to a device that does not answer returns \"\"");

    call("closeUSB", natives.closeUSB, env, hostClass(), handle);
    check(handleCount() == handlesBefore, "closeUSB closes the channel's device handle and event");
    // The handle was closed just above, so this checks that a repeated close does not touch
    // handles a second time. The next call does the same for a handle of 0.
    call("closeUSB", natives.closeUSB, env, hostClass(), handle);
    call("closeUSB", natives.closeUSB, env, hostClass(), jlong{0});
    check(handleCount() == handlesBefore, "closeUSB again, and closeUSB(0), close nothing more");
    check(textOf(call("OrderUPS", natives.OrderUPS, env, hostClass(), fakeString("Q1\r"), 28, handle)).empty(),
          "OrderUPS on a closed channel returns \"\"");
    // Closing ends the channel but leaves the slot's description in the table; freeList is the
    // call that drops it.
    check(call("getVendorIdByIndex", natives.getVendorIdByIndex, env, hostClass(), slot) == device.vendorId,
          "the closed slot still reads its ids");
}

// The JVM calls JNI_OnUnload, by the name of its width, when it unloads the
// DLL with the class loader that loaded it: the channel a host left open is
// closed and the table released.
void unloadClosesWhatIsLeftOpen(const Natives& natives, HMODULE dll, const HidDevice& device) {
    using OnUnload = void(JNICALL*)(JavaVM*, void*);
    const char* name = IS_32_BIT ? "_JNI_OnUnload@8" : "JNI_OnUnload";
    const auto onUnload = reinterpret_cast<OnUnload>(reinterpret_cast<void (*)()>(GetProcAddress(dll, name)));
    check(onUnload != nullptr, std::string("JNI_OnUnload is exported as ") + name);
    if (onUnload == nullptr) return;
    JNIEnv* env = fakeJniEnv();
    const DWORD handlesBefore = handleCount();
    call("findUSBDevices", natives.findUSBDevices, env, hostClass(), fakeString(""), jint{device.productId},
         jint{device.vendorId}, FOREIGN_SLOT);
    check(handleCount() == handlesBefore + 2, "the search leaves the device's channel open");
    call("JNI_OnUnload", onUnload, nullptr, nullptr);
    check(handleCount() == handlesBefore, "JNI_OnUnload closes the channel's device handle and event");
    check(call("getHandleByIndex", natives.getHandleByIndex, env, hostClass(), FOREIGN_SLOT) == 0,
          "JNI_OnUnload releases the table");
}

// The simulated DLL on cli.fleet: a unit that answers in slot 0, a silent
// one in slot 1, one whose channel does not open in slot 2, and a mouse that
// is no UPS; without HIDUPS_SIMULATION, no units at all.
void simulatedUnits(const Natives& natives) {
    JNIEnv* env = fakeJniEnv();
    const bool fleet = std::getenv("HIDUPS_SIMULATION") != nullptr;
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
    const bool simulated = argc > 1 && std::strcmp(argv[1], "sim") == 0;
    std::printf("%d-bit %shidups.dll under the Windows loader\n", IS_32_BIT ? 32 : 64, simulated ? "sim\\" : "");
    HMODULE dll = loadBesideThisProgram(simulated ? "sim\\" : "");
    Natives natives{};
    if (dll == nullptr || !resolveAll(dll, &natives)) {
        std::printf("FAIL cannot go on without the nine methods\n");
        return 1;
    }
    JNIEnv* env = fakeJniEnv();

    call("freeList", natives.freeList, env, hostClass());
    if (simulated) {
        simulatedUnits(natives);
        call("freeList", natives.freeList, env, hostClass());
        return finish();
    }

    std::printf("HID devices that open for reading and writing, with their capabilities:\n");
    const std::vector<HidDevice> devices = usableHidDevices(true);
    scanSkipsForeignDevices(natives, devices);

    if (devices.empty()) {
        std::printf("SKIP no HID device is visible: the search by ids is not tried\n");
    } else {
        searchPlacesForeignDevice(natives, devices.front(), FOREIGN_SLOT, "in the table of the scan");
        call("freeList", natives.freeList, env, hostClass());
        call("freeList", natives.freeList, env, hostClass());
        searchPlacesForeignDevice(natives, devices.front(), 0, "after freeList twice: the search makes a table");
        unloadClosesWhatIsLeftOpen(natives, dll, devices.front());
    }
    call("freeList", natives.freeList, env, hostClass());

    return finish();
}
