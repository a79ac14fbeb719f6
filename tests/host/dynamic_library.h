/* Loading a shared library by path in C hosts and tests: dlopen on POSIX,
 * LoadLibrary on Windows (one source file per OS). */
#ifndef VARDEX_TEST_DYNAMIC_LIBRARY_H
#define VARDEX_TEST_DYNAMIC_LIBRARY_H

#ifdef __cplusplus
extern "C" {
#endif

/* NULL when it cannot be loaded; LibraryError() then says why. */
void *OpenLibrary(const char *path);
/* NULL when the library has no such export. */
void *LibrarySymbol(void *library, const char *name);
void CloseLibrary(void *library);
const char *LibraryError(void);

#ifdef __cplusplus
}
#endif

#endif
