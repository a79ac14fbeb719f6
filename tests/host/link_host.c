/* A plain C host linked against the library's import library (Vardex.lib on
 * Windows, libvardex.so elsewhere): the exports resolve at load time through
 * the declarations of vardex.h. Exit 0 when every call behaved. */
#include <stdio.h>
#include <wchar.h>

#include "vardex.h"

int main(void) {
    char *date = NULL;
    if (GetCompTime(&date) != 0 || date == NULL) return 1;
    wchar_t wide[] = {0x4E2D, 0};
    char utf8[8] = {0};
    if (UnicodeToUtf8(wide, utf8) != 4) return 2;
    wchar_t back[4096];
    if (Utf8ToUnicode(utf8, back) != 2 || back[0] != 0x4E2D) return 3;
    printf("linked host: GetCompTime [%s]\n", date);
    return 0;
}
