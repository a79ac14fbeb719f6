/* A plain C host: loads the library given as argv[1] (dlopen or LoadLibrary), calls the
 * handle-free exports and prints what they gave, then unloads it.
 * Exit 0 when every call behaved; 3 when loading failed, 4 for a missing export. */
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include "dynamic_library.h"
#include "vardex.h"

typedef int (*GetCompTimeFn)(char **);
typedef int (*UnicodeToUtf8Fn)(wchar_t *, char *);
typedef int (*Utf8ToUnicodeFn)(char *, wchar_t *);

static void *Need(void *lib, const char *name) {
    void *fn = LibrarySymbol(lib, name);
    if (fn == NULL) fprintf(stderr, "missing export %s\n", name);
    return fn;
}

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
        return 2;
    }
    void *lib = OpenLibrary(argv[1]);
    if (lib == NULL) {
        fprintf(stderr, "load: %s\n", LibraryError());
        return 3;
    }
    GetCompTimeFn get_comp_time = (GetCompTimeFn)Need(lib, "GetCompTime");
    UnicodeToUtf8Fn unicode_to_utf8 = (UnicodeToUtf8Fn)Need(lib, "UnicodeToUtf8");
    Utf8ToUnicodeFn utf8_to_unicode = (Utf8ToUnicodeFn)Need(lib, "Utf8ToUnicode");
    if (!get_comp_time || !unicode_to_utf8 || !utf8_to_unicode) return 4;

    char *date = NULL;
    int rc = get_comp_time(&date);
    printf("GetCompTime %d [%s]\n", rc, date ? date : "(null)");

    wchar_t wide[] = {0x4E2D, 0};
    char utf8[8] = {0};
    int bytes = unicode_to_utf8(wide, utf8);
    wchar_t back[4096];
    int units = utf8_to_unicode(utf8, back);
    printf("UnicodeToUtf8 %d %02X%02X%02X Utf8ToUnicode %d %04X\n", bytes, (unsigned char)utf8[0],
           (unsigned char)utf8[1], (unsigned char)utf8[2], units, (unsigned)back[0]);
    fflush(stdout);

    CloseLibrary(lib);
    return rc == 0 && bytes == 4 && units == 2 && back[0] == 0x4E2D ? 0 : 1;
}
