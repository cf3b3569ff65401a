/*
 * Swaps entries of a module's import table for wrappers that call the original function and add
 * the elapsed time to a total of their own and to a shared one. One `patches` array holds what is
 * needed to undo the swap, so stop the timing of one module before starting that of another. The
 * totals outlive the stop and are zeroed by the next successful start, so read them in between.
 */
#include "import_timer.h"

extern "C" {
#include <hidsdi.h>
}
#include <setupapi.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "import_table.h"
#include "win32_raw_loops.h"

namespace {

double spentMs = 0;
int calls = 0;

// One wrapper for each import; N keeps imports of the same type apart.
template <int N, typename Function>
struct Timed;

template <int N, typename Result, typename... Arguments>
struct Timed<N, Result(WINAPI*)(Arguments...)> {
    // Its address goes into the patch. The wrapper must call through it: when the program's own
    // imports are patched, a call by name would land in the wrapper again.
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
    ImportPatch patch;
    double* ms;
};

template <int N, typename Function>
TimedImport timedImport(const char* name) {
    using Wrapper = Timed<N, Function>;
    return {{name, reinterpret_cast<void*>(&Wrapper::call), reinterpret_cast<void**>(&Wrapper::original), nullptr},
            &Wrapper::ms};
}

// `__COUNTER__` gives each use its own N: CancelIo, CloseHandle and ResetEvent share one signature
// and would otherwise share one `original` and one total.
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

constexpr int COUNT = sizeof imports / sizeof imports[0];
ImportPatch patches[COUNT];

}  // namespace

bool startTimingImports(HMODULE module) {
    for (int i = 0; i < COUNT; ++i) patches[i] = imports[i].patch;
    // All or nothing: time in an import left unpatched would be counted as the module's own code.
    if (patchImports(module, patches, COUNT) != COUNT) {
        restoreImports(patches, COUNT);
        return false;
    }
    for (TimedImport& timed : imports) *timed.ms = 0;
    spentMs = 0;
    calls = 0;
    return true;
}

void stopTimingImports() { restoreImports(patches, COUNT); }

double importMs() { return spentMs; }

int importCalls() { return calls; }

bool rankedImport(int rank, const char** name, double* ms) {
    if (rank < 0 || rank >= COUNT) return false;
    const TimedImport* order[COUNT];
    for (int i = 0; i < COUNT; ++i) order[i] = &imports[i];
    // Sorts pointers, so `imports` keeps its order. Imports that were not called rank too, with 0
    // ms.
    std::sort(order, order + COUNT, [](const TimedImport* a, const TimedImport* b) { return *a->ms > *b->ms; });
    *name = order[rank]->patch.name;
    *ms = *order[rank]->ms;
    return true;
}
