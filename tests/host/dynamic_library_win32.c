/*
 * Loads through LoadLibraryA and keeps the latest load failure as text in one static buffer, which
 * successful loads and failed symbol lookups leave unchanged.
 */
#include "dynamic_library.h"

#include <stdio.h>
#include <windows.h>

static char g_error[64];

void *OpenLibrary(const char *path) {
    HMODULE module = LoadLibraryA(path);
    if (module == NULL) snprintf(g_error, sizeof g_error, "LoadLibrary error %lu", GetLastError());
    return (void *)module;
}

void *LibrarySymbol(void *library, const char *name) { return (void *)GetProcAddress((HMODULE)library, name); }

void CloseLibrary(void *library) { FreeLibrary((HMODULE)library); }

const char *LibraryError(void) { return g_error; }
