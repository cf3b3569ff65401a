#include "import_timer.h"

extern "C" {
#include <hidsdi.h>
}
#include <setupapi.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "win32_raw_loops.h"

namespace {

double spentMs = 0;
int calls = 0;

// One wrapper for each import; N keeps imports of the same type apart.
template <int N, typename Function>
struct Timed;

template <int N, typename Result, typename... Arguments>
struct Timed<N, Result(WINAPI*)(Arguments...)> {
    static inline Result(WINAPI* original)(Arguments...) = nullptr;
    static inline double ms = 0;

    static Result WINAPI call(Arguments... arguments) {
        ++calls;
        const double start = nowMs();
        if constexpr (std::is_void_v<Result>) {
            original(arguments...);
            add(nowMs() - start);
        } else {
            const Result result = original(arguments...);
            add(nowMs() - start);
            return result;
        }
    }

    static void add(double spent) {
        spentMs += spent;
        ms += spent;
    }
};

struct TimedImport {
    const char* name;
    void* wrapper;
    void** original;
    double* ms;
    ULONG_PTR* entry;  // the import table's entry while it points at the wrapper
};

template <int N, typename Function>
TimedImport timedImport(const char* name) {
    using Wrapper = Timed<N, Function>;
    return {name, reinterpret_cast<void*>(&Wrapper::call), reinterpret_cast<void**>(&Wrapper::original), &Wrapper::ms,
            nullptr};
}

#define TIMED(function) timedImport<__COUNTER__, decltype(&function)>(#function)

TimedImport imports[] = {
    TIMED(CancelIo),
    TIMED(CloseHandle),
    TIMED(CreateEventA),
    TIMED(CreateFileA),
    TIMED(GetOverlappedResult),
    TIMED(ReadFile),
    TIMED(ResetEvent),
    TIMED(WaitForSingleObject),
    TIMED(WriteFile),
    TIMED(SetupDiDestroyDeviceInfoList),
    TIMED(SetupDiEnumDeviceInterfaces),
    TIMED(SetupDiGetClassDevsA),
    TIMED(SetupDiGetDeviceInterfaceDetailA),
    TIMED(HidD_FreePreparsedData),
    TIMED(HidD_GetAttributes),
    TIMED(HidD_GetHidGuid),
    TIMED(HidD_GetPreparsedData),
    TIMED(HidP_GetButtonCaps),
    TIMED(HidP_GetCaps),
    TIMED(HidP_GetValueCaps),
};

#undef TIMED

void setEntry(ULONG_PTR* entry, ULONG_PTR value) {
    DWORD protection = 0;
    VirtualProtect(entry, sizeof *entry, PAGE_READWRITE, &protection);
    *entry = value;
    VirtualProtect(entry, sizeof *entry, protection, &protection);
}

TimedImport* timedImportNamed(const char* name) {
    for (TimedImport& timed : imports) {
        if (std::strcmp(timed.name, name) == 0) return &timed;
    }
    return nullptr;
}

}  // namespace

bool startTimingImports(HMODULE module) {
    auto* base = reinterpret_cast<BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    int found = 0;
    for (auto* library = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         library->Name != 0; ++library) {
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->OriginalFirstThunk);
        auto* entries = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++entries) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            TimedImport* timed = timedImportNamed(reinterpret_cast<const char*>(byName->Name));
            if (timed == nullptr || timed->entry != nullptr) continue;
            timed->entry = reinterpret_cast<ULONG_PTR*>(&entries->u1.Function);
            ++found;
        }
    }
    if (found != static_cast<int>(sizeof imports / sizeof imports[0])) {
        for (TimedImport& timed : imports) timed.entry = nullptr;
        return false;
    }
    for (TimedImport& timed : imports) {
        *timed.original = reinterpret_cast<void*>(*timed.entry);
        *timed.ms = 0;
        setEntry(timed.entry, reinterpret_cast<ULONG_PTR>(timed.wrapper));
    }
    spentMs = 0;
    calls = 0;
    return true;
}

void stopTimingImports() {
    for (TimedImport& timed : imports) {
        if (timed.entry != nullptr) setEntry(timed.entry, reinterpret_cast<ULONG_PTR>(*timed.original));
        timed.entry = nullptr;
    }
}

double importMs() { return spentMs; }

int importCalls() { return calls; }

bool rankedImport(int rank, const char** name, double* ms) {
    constexpr int COUNT = sizeof imports / sizeof imports[0];
    if (rank < 0 || rank >= COUNT) return false;
    const TimedImport* order[COUNT];
    for (int i = 0; i < COUNT; ++i) order[i] = &imports[i];
    std::sort(order, order + COUNT, [](const TimedImport* a, const TimedImport* b) { return *a->ms > *b->ms; });
    *name = order[rank]->name;
    *ms = *order[rank]->ms;
    return true;
}
