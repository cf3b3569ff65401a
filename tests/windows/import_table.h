// Repoints entries of a module's import table, so that its calls into
// Windows' DLLs reach functions of the caller's choice: how the import timer
// (bench/windows) and the Win32 verifier (tests/windows) get between
// hidups.dll and the system without touching either.
#pragma once

#include <windows.h>

struct ImportPatch {
    const char* name;   // the imported function, by name
    void* replacement;  // what the module calls instead
    void** original;    // receives the function the entry held
    ULONG_PTR* entry;   // the import table's entry while it is repointed; set by patchImports
};

// Points each patch's import of `module` at its replacement and keeps the
// function it held in *original. Imports the module does not have are left
// out (their entry stays null); returns how many were repointed.
int patchImports(HMODULE module, ImportPatch* patches, int count);

// Gives the module its imports back.
void restoreImports(ImportPatch* patches, int count);
