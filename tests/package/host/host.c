/* A host as a user writes one against an installed vardex: program 4 KiB from
 * memory, read it back, compare. argv[1] is the programmer's address.
 * Exit 0 when the bytes came back, 1 otherwise. */
#include <stdio.h>
#include <string.h>
#include <vardex.h>

enum { kStart = 0x10000, kLength = 4096, kFlashSize = 16 * 1024 * 1024 };

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s ADDRESS\n", argv[0]);
        return 2;
    }
    static char image[kLength], back[kLength];
    for (int i = 0; i < kLength; ++i) image[i] = (char)(i * 7);

    CProgClient *dev = NULL;
    char *msg = NULL;
    int rc = OpenDevice(&dev, argv[1]);
    if (rc == 0) rc = FlashErase2(dev, kStart, kLength, 0, &msg);
    if (rc == 0) rc = FlashWriteMEM(dev, kStart, kLength, kFlashSize, image, &msg);
    int got = rc == 0 ? FlashReadToMem(dev, back, kStart, kLength, &msg) : 0;
    CloseDevice(&dev);

    int same = got == kLength && memcmp(image, back, kLength) == 0;
    printf("result %d, read %d bytes, %s: %s\n", rc, got, same ? "same" : "DIFFERENT", msg ? msg : "");
    return same ? 0 : 1;
}
