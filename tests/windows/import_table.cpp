/*
 * Finds functions by name in the import directory of a module already loaded, and swaps the
 * addresses its calls go through. patchImports notes in each patch the entry and the function it
 * held; restoreImports relies on both, so the patches must stay intact in between.
 */
#include "import_table.h"

#include <cstring>

namespace {

void setEntry(ULONG_PTR* entry, ULONG_PTR value) {
    DWORD protection = 0;
    // The loader may leave the import table read-only, where a plain write would fault.
    VirtualProtect(entry, sizeof *entry, PAGE_READWRITE, &protection);
    *entry = value;
    VirtualProtect(entry, sizeof *entry, protection, &protection);
}

ImportPatch* patchNamed(ImportPatch* patches, int count, const char* name) {
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(patches[i].name, name) == 0) return &patches[i];
    }
    return nullptr;
}

}  // namespace

int patchImports(HMODULE module, ImportPatch* patches, int count) {
    auto* base = reinterpret_cast<BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (int i = 0; i < count; ++i) patches[i].entry = nullptr;
    int found = 0;
    for (auto* library = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         library->Name != 0; ++library) {
        // Two parallel arrays: the first still has the names, while the loader has overwritten the
        // second with addresses, so both advance together.
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->OriginalFirstThunk);
        auto* entries = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++entries) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            ImportPatch* patch = patchNamed(patches, count, reinterpret_cast<const char*>(byName->Name));
            // A patch holds one entry, so the first import of a name wins.
            if (patch == nullptr || patch->entry != nullptr) continue;
            patch->entry = reinterpret_cast<ULONG_PTR*>(&entries->u1.Function);
            *patch->original = reinterpret_cast<void*>(*patch->entry);
            // The original is stored before this, so a replacement that forwards to it works from
            // its first call.
            setEntry(patch->entry, reinterpret_cast<ULONG_PTR>(patch->replacement));
            ++found;
        }
    }
    return found;
}

void restoreImports(ImportPatch* patches, int count) {
    for (int i = 0; i < count; ++i) {
        if (patches[i].entry != nullptr) setEntry(patches[i].entry, reinterpret_cast<ULONG_PTR>(*patches[i].original));
        // Cleared so that restoring twice writes nothing the second time.
        patches[i].entry = nullptr;
    }
}
