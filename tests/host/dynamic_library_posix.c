/*
 * Passes each call straight to dlfcn; RTLD_NOW makes unresolved symbols fail the load, not a later
 * call.
 */
#include "dynamic_library.h"

#include <dlfcn.h>

void *OpenLibrary(const char *path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }

void *LibrarySymbol(void *library, const char *name) { return dlsym(library, name); }

void CloseLibrary(void *library) { dlclose(library); }

const char *LibraryError(void) {
    const char *text = dlerror();
    return text ? text : "no error";
}
