/* A Windows host as its author writes one: loads Vardex.dll by name with
 * LoadLibraryW, finds every call with GetProcAddress and declares the calls
 * itself (no project header), then drives simulated programmers through it.
 *
 *   vardex_dll_host.exe DLL ADDRESS1 ... ADDRESS8
 *
 * ADDRESS1 gets the single-frame commands, a memory and a file flow with their
 * read-back and verification, and the notification handler; then each of 8
 * threads opens a handle of its own to one of the 8 programmers and writes and
 * reads back its own pattern. Last, the day file in the current directory must
 * hold the lines of these calls. Exit 0 when every step behaved; each failed
 * step prints one line. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

/* Runs a DLL's exported calls through one global table of function pointers, which ResolveAll
   fills before anything else and which is only read afterwards. The main thread takes a first
   handle through the flows in order, closes it, and then starts the workers, one of which connects
   to that same first programmer. Check counts and prints failures on the main thread; a worker
   puts its outcome in its own Worker record, which is read after the thread has ended. The log is
   examined last, since it must contain lines from the calls before it. Setup errors exit with 2, 3
   or 4, failed steps with 1. */
#define THREADS 8
#define FLASH_BYTES (16 << 20) /* the simulator's default flash */
/* The memory flow covers 0x10000 up to 0x20000, exactly where this region begins, and the region
   ends at 0x29C40. The two can therefore be moved or enlarged only together. */
#define REGION_START 0x20000
#define REGION_BYTES 40000 /* not a whole number of 1 KiB chunks */
#define MEMORY_START 0x10000
#define MEMORY_BYTES 65536
#define STYLE_OK_ONLY 48
#define STYLE_OK_CANCEL 49
#define ANSWER_OK 1
#define ANSWER_CANCEL 2

/* Left incomplete: the host handles pointers to it and cannot depend on its size or content. */
typedef struct CProgClient CProgClient;
/* The DLL writes an array of these, so the member order, types and name size must match its own
   declaration; a difference would shift every element after the first. */
typedef struct PinState {
    char name[64];
    int state;
} PinState;
typedef int (*NotifyFn)(const wchar_t *text, const wchar_t *caption, unsigned style, void *user);

/* These signatures are written by hand and nothing compares them with the DLL when this is
   compiled. A wrong parameter list shows up at run time at the earliest. The pointers are valid
   from ResolveAll until FreeLibrary. */
static struct {
    int (*OpenDevice)(CProgClient **, const char *);
    int (*OpenDeviceTimeout)(CProgClient **, const char *, unsigned);
    void (*CloseDevice)(CProgClient **);
    int (*Cmd_GPIO)(CProgClient *, int, int, int *, char **);
    int (*Cmd_Reset)(CProgClient *, int, char **);
    int (*Cmd_ProgCtrlEn)(CProgClient *, unsigned, float, char **);
    int (*Cmd_ReadStatus)(CProgClient *, unsigned char *, int, char **);
    int (*Cmd_WriteStatus)(CProgClient *, unsigned char *, int, char **);
    int (*FlashErase)(CProgClient *, char **);
    int (*FlashErase2)(CProgClient *, int, int, int, char **);
    int (*SendConfigJson)(CProgClient *, char *, char **);
    int (*SendFile)(CProgClient *, const char *, char **);
    int (*Cmd_Verify)(CProgClient *, const char *, char **);
    int (*FlashWrite)(CProgClient *, const char *, char **);
    int (*FlashWrite2)(CProgClient *, int, int, int, unsigned char, const char *, char **);
    int (*FlashWriteMEM)(CProgClient *, int, int, int, const char *, char **);
    int (*FlashRead2)(CProgClient *, const char *, int, int, char **);
    int (*FlashReadToMem)(CProgClient *, char *, unsigned, int, char **);
    int (*Cmd_Verify2)(CProgClient *, const char *, int, int, int, char **);
    void (*VardexSetNotifyHandler)(NotifyFn, void *);
    void (*VardexSetExchangeTimeout)(CProgClient *, unsigned);
    int (*VardexReadToMem)(CProgClient *, char *, unsigned, int, int *, char **);
    int (*VardexGPIOStateList)(CProgClient *, PinState *, int, int *, char **);
} dll;

/* A plain int without locking, which works because the worker threads do not call Check. */
static int failures = 0;

static void Check(int ok, const char *what, int result, const char *message) {
    if (ok) return;
    ++failures;
    printf("FAILED: %s (result %d, message [%s])\n", what, result, message ? message : "(null)");
    /* Pushes the line out at once, so it is not lost if a later call crashes the process. */
    fflush(stdout);
}

/* Stores the address even when it is null and returns 0 just for a missing required export. slot
   must be the address of a function pointer in the table. */
static int Resolve(HMODULE module, const char *name, void *slot, int required) {
    FARPROC fn = GetProcAddress(module, name);
    /* Copying the bytes lets one function fill slots of many different types, without a cast for
       each signature. */
    memcpy(slot, &fn, sizeof fn);
    if (fn == NULL && required) printf("FAILED: no export %s\n", name);
    return fn != NULL || !required;
}

static int ResolveAll(HMODULE m) {
    /* The &= does not short-circuit, so one run names every missing export and not just the first. */
    int ok = 1;
    ok &= Resolve(m, "OpenDevice", &dll.OpenDevice, 1);
    /* The one slot whose name differs from its export. */
    ok &= Resolve(m, "VardexOpenDeviceTimeout", &dll.OpenDeviceTimeout, 1);
    ok &= Resolve(m, "CloseDevice", &dll.CloseDevice, 1);
    ok &= Resolve(m, "Cmd_GPIO", &dll.Cmd_GPIO, 1);
    ok &= Resolve(m, "Cmd_Reset", &dll.Cmd_Reset, 1);
    ok &= Resolve(m, "Cmd_ProgCtrlEn", &dll.Cmd_ProgCtrlEn, 1);
    ok &= Resolve(m, "Cmd_ReadStatus", &dll.Cmd_ReadStatus, 1);
    ok &= Resolve(m, "Cmd_WriteStatus", &dll.Cmd_WriteStatus, 1);
    ok &= Resolve(m, "FlashErase", &dll.FlashErase, 1);
    ok &= Resolve(m, "FlashErase2", &dll.FlashErase2, 1);
    ok &= Resolve(m, "SendConfigJson", &dll.SendConfigJson, 1);
    ok &= Resolve(m, "SendFile", &dll.SendFile, 1);
    ok &= Resolve(m, "Cmd_Verify", &dll.Cmd_Verify, 1);
    ok &= Resolve(m, "FlashWrite", &dll.FlashWrite, 1);
    ok &= Resolve(m, "FlashWrite2", &dll.FlashWrite2, 1);
    ok &= Resolve(m, "FlashWriteMEM", &dll.FlashWriteMEM, 1);
    ok &= Resolve(m, "FlashRead2", &dll.FlashRead2, 1);
    ok &= Resolve(m, "FlashReadToMem", &dll.FlashReadToMem, 1);
    ok &= Resolve(m, "Cmd_Verify2", &dll.Cmd_Verify2, 1);
    ok &= Resolve(m, "VardexSetNotifyHandler", &dll.VardexSetNotifyHandler, 1);
    ok &= Resolve(m, "VardexSetExchangeTimeout", &dll.VardexSetExchangeTimeout, 1);
    ok &= Resolve(m, "VardexReadToMem", &dll.VardexReadToMem, 1);
    ok &= Resolve(m, "VardexGPIOStateList", &dll.VardexGPIOStateList, 1);
    return ok;
}

/* Bytes that differ at every offset and between seeds: a shifted, swapped or
 * repeated chunk shows. */
static void FillPattern(unsigned char *bytes, size_t size, unsigned seed) {
    size_t i;
    /* The i >> 8 term keeps each 256-byte block from repeating the one before: with seed 1, offset
       0 gives 30, offset 256 gives 37 and offset 1024 gives 58. The sequence starts over after
       65536 bytes, so a larger image could hide swapped 64 KiB blocks. */
    for (i = 0; i < size; ++i) bytes[i] = (unsigned char)((i * 131u + (i >> 8) * 7u + seed * 29u + 1u) & 0xFF);
}

static int WriteHostFile(const char *path, const unsigned char *bytes, size_t size) {
    /* Binary mode, because text mode on Windows would put a carriage return before each 0x0A byte
       of the pattern. */
    FILE *f = fopen(path, "wb");
    int ok = f != NULL && fwrite(bytes, 1, size, f) == size;
    /* Buffered bytes may reach the disk only on closing, so a failing fclose makes the whole write
       count as failed. */
    if (f != NULL) ok &= fclose(f) == 0;
    return ok;
}

/* The whole file into bytes (capacity); its size, or -1. */
static long ReadHostFile(const char *path, unsigned char *bytes, size_t capacity) {
    FILE *f = fopen(path, "rb");
    size_t got;
    if (f == NULL) return -1;
    /* A file longer than capacity comes back as exactly capacity bytes. A caller that must notice
       extra bytes has to offer more room than it expects to fill. */
    got = fread(bytes, 1, capacity, f);
    fclose(f);
    return (long)got;
}

/* The threads connect with the bound; the first handle as OpenDevice does. */
static int Open(CProgClient **handle, const char *address) { return dll.OpenDeviceTimeout(handle, address, 5000); }

static void SingleFrameCommands(CProgClient *h) {
    /* Points at the latest call's text; the host does not free it anywhere. */
    char *message = NULL;
    int state = 1, rc, count = 0;
    unsigned char regs[4] = {0x5A, 0xA5, 0, 0};
    /* An array and not a string literal, because SendConfigJson takes a pointer to non-const
       characters. */
    char json[] = "{\"voltage\": 3.3}";
    PinState pins[64];

    /* state starts at 1, so finding 0 proves that the call wrote it. */
    rc = dll.Cmd_GPIO(h, 5, 0, &state, &message);
    Check(rc == 0 && state == 0, "Cmd_GPIO drives pin 5 high: the state variable gets status 0", rc, message);
    rc = dll.Cmd_ProgCtrlEn(h, 0x3, 3.3f, &message);
    Check(rc == 0, "Cmd_ProgCtrlEn", rc, message);
    rc = dll.Cmd_WriteStatus(h, regs, 2, &message);
    Check(rc == 0, "Cmd_WriteStatus", rc, message);
    memset(regs, 0xEE, sizeof regs);
    rc = dll.Cmd_ReadStatus(h, regs, 2, &message);
    Check(rc == 0 && message != NULL && message[0] == 0, "Cmd_ReadStatus succeeds with an empty message", rc, message);
    /* The successful read just before left an empty message, so any text found now comes from this
       refusal. */
    rc = dll.Cmd_ReadStatus(h, NULL, 2, &message);
    Check(rc == -1 && message != NULL && message[0] != 0, "Cmd_ReadStatus refuses a null buffer and says why", rc,
          message);
    rc = dll.SendConfigJson(h, json, &message);
    Check(rc == 0, "SendConfigJson", rc, message);
    rc = dll.VardexGPIOStateList(h, pins, 64, &count, &message);
    Check(rc == 0 && count > 0 && count <= 64 && pins[0].name[0] != 0, "VardexGPIOStateList lists named pins", rc,
          message);
    rc = dll.Cmd_Reset(h, 1, &message);
    Check(rc == 0, "Cmd_Reset", rc, message);
    rc = dll.FlashErase(h, &message);
    Check(rc == 0, "FlashErase", rc, message);
}

static void MemoryFlow(CProgClient *h) {
    /* Static, which keeps 128 KiB off the stack. */
    static unsigned char image[MEMORY_BYTES], back[MEMORY_BYTES];
    char *message = NULL;
    int rc, received = -1;
    FillPattern(image, sizeof image, 1);

    rc = dll.FlashWriteMEM(h, MEMORY_START, MEMORY_BYTES, FLASH_BYTES, (const char *)image, &message);
    Check(rc == 0, "FlashWriteMEM", rc, message);
    rc = dll.VardexReadToMem(h, (char *)back, MEMORY_START, MEMORY_BYTES, &received, &message);
    /* received starts at -1 and must come back as the full size, so a short read with result 0
       would still fail. */
    Check(rc == 0 && received == MEMORY_BYTES, "VardexReadToMem", rc, message);
    Check(memcmp(image, back, sizeof image) == 0, "VardexReadToMem gives back what FlashWriteMEM wrote", 0, NULL);
    /* Clears what the first read left, so that the next comparison cannot pass on old bytes. */
    memset(back, 0, sizeof back);
    rc = dll.FlashReadToMem(h, (char *)back, MEMORY_START + 4096, 4096, &message);
    /* Success here is the number of bytes read, 4096, where VardexReadToMem returns 0 and gives
       the number through a pointer. */
    Check(rc == 4096 && memcmp(image + 4096, back, 4096) == 0, "FlashReadToMem reads a range inside it", rc, message);
}

static void FileFlow(CProgClient *h) {
    /* The extra byte in back makes a file that is too long visible: one byte more would read as
       40001 and fail the size check. */
    static unsigned char image[REGION_BYTES], back[REGION_BYTES + 1];
    char *message = NULL;
    int rc;
    long size;
    FillPattern(image, sizeof image, 2);
    Check(WriteHostFile("image.bin", image, sizeof image), "host file image.bin written", 0, NULL);

    rc = dll.FlashWrite2(h, REGION_START, REGION_BYTES, FLASH_BYTES, 1, "image.bin", &message);
    Check(rc == 0, "FlashWrite2 programs the region from a file", rc, message);
    rc = dll.FlashRead2(h, "back.bin", REGION_START, REGION_BYTES, &message);
    Check(rc == 0, "FlashRead2", rc, message);
    size = ReadHostFile("back.bin", back, sizeof back);
    Check(size == REGION_BYTES && memcmp(image, back, REGION_BYTES) == 0,
          "FlashRead2 gives back the file FlashWrite2 wrote", (int)size, NULL);
    rc = dll.Cmd_Verify2(h, "image.bin", REGION_START, REGION_BYTES, 0, &message);
    Check(rc == 0, "Cmd_Verify2 finds the region as written", rc, message);
    /* 0x10000 is 65536 bytes, enough to cover all 40000 of the region. The erase has to follow the
       successful verification, because the next step depends on the data being gone. */
    rc = dll.FlashErase2(h, REGION_START, 0x10000, 0, &message);
    Check(rc == 0, "FlashErase2", rc, message);
    rc = dll.Cmd_Verify2(h, "image.bin", REGION_START, REGION_BYTES, 0, &message);
    /* 65535 is the result of a failed exchange, as main shows with an unconnected handle. Ruling
       it out makes sure that the programmer answered and found a difference, and that the
       connection was not simply lost. */
    Check(rc != 0 && rc != 65535, "Cmd_Verify2 refuses the erased region", rc, message);
    /* Relies on the current directory having no file of this name. */
    rc = dll.SendFile(h, "missing.bin", &message);
    Check(rc == -1 && message != NULL && strstr(message, "missing.bin") != NULL,
          "SendFile refuses a missing file and names it", rc, message);
}

/* Set before each call that is expected to ask, then returned by CountingNotify as the user's
   choice. */
static int g_answer = ANSWER_CANCEL;
/* Its address also serves as the user pointer given at registration. */
static int g_asked = 0;
static unsigned g_style = 0;

/* Counts a call only if the registered user pointer came back, so a handler called with a wrong
   pointer shows up as a missing question. */
static int CountingNotify(const wchar_t *text, const wchar_t *caption, unsigned style, void *user) {
    (void)text;
    (void)caption;
    if (user == &g_asked) ++g_asked;
    g_style = style;
    return g_answer;
}

/* The question of an oversized region file goes to the host's handler; Cancel
 * sends nothing and leaves the message as it was. */
static void NotifyHandler(CProgClient *h) {
    static unsigned char image[8192];
    char *message = NULL, before[64];
    int rc, state = 0;
    /* The file has 8192 bytes for a region of 4096, which is what raises the question. */
    FillPattern(image, sizeof image, 3);
    WriteHostFile("oversized.bin", image, sizeof image);
    dll.VardexSetNotifyHandler(CountingNotify, &g_asked);

    dll.Cmd_ReadStatus(h, NULL, 2, &message); /* a known text in the buffer */
    /* Copied because a later call may rewrite the text behind the pointer. The comparison below
       needs it whole, so it must fit in 63 characters. */
    snprintf(before, sizeof before, "%s", message ? message : "");
    g_answer = ANSWER_CANCEL;
    rc = dll.FlashWrite2(h, REGION_START, 4096, FLASH_BYTES, 0, "oversized.bin", &message);
    Check(rc == -1 && g_asked == 1 && g_style == STYLE_OK_CANCEL, "Cancel of the size question gives -1", rc, message);
    Check(message != NULL && strcmp(message, before) == 0, "a cancelled FlashWrite2 leaves the message as it was", rc,
          message);
    g_answer = ANSWER_OK;
    rc = dll.FlashWrite2(h, REGION_START, 4096, FLASH_BYTES, 0, "oversized.bin", &message);
    /* g_asked runs on through the function: 1 after the cancelled call, 2 here, 3 after the null
       handle. */
    Check(rc == 0 && g_asked == 2, "OK to the size question programs the whole file", rc, message);

    rc = dll.Cmd_GPIO(NULL, 5, 0, &state, &message);
    Check(rc == -1 && g_asked == 3 && g_style == STYLE_OK_ONLY, "a null handle is shown through the handler", rc, NULL);
    /* Unregistered before the threads start, since the handler's counters have no locking. */
    dll.VardexSetNotifyHandler(NULL, NULL);
}

/* The main thread fills in address and seed before the thread starts and reads ok and why after it
   has ended. That order is what makes a lock unnecessary. */
typedef struct Worker {
    const char *address;
    unsigned seed;
    int ok;
    char why[160];
} Worker;

/* Writes and reads back 64 KiB from address 0 over a handle of its own, and stops at the first
   step that fails. The reason goes into why, because Check and its counter belong to the main
   thread. */
static DWORD WINAPI RunWorker(LPVOID arg) {
    Worker *w = (Worker *)arg;
    CProgClient *h = NULL;
    char *message = NULL;
    int rc, received = 0;
    unsigned char *image = malloc(MEMORY_BYTES), *back = malloc(MEMORY_BYTES);
    w->ok = 0;
    if (image == NULL || back == NULL) {
        snprintf(w->why, sizeof w->why, "out of memory");
    } else if ((rc = Open(&h, w->address)) != 0) {
        snprintf(w->why, sizeof w->why, "open %s: %d", w->address, rc);
    } else {
        FillPattern(image, MEMORY_BYTES, w->seed);
        dll.VardexSetExchangeTimeout(h, 30000);
        rc = dll.FlashWriteMEM(h, 0, MEMORY_BYTES, FLASH_BYTES, (const char *)image, &message);
        /* Skipped after a failed write, so that why reports the first error and not a later one. */
        if (rc == 0) rc = dll.VardexReadToMem(h, (char *)back, 0, MEMORY_BYTES, &received, &message);
        if (rc != 0)
            snprintf(w->why, sizeof w->why, "%s: %d [%s]", w->address, rc, message ? message : "");
        else if (memcmp(image, back, MEMORY_BYTES) != 0)
            snprintf(w->why, sizeof w->why, "%s: read back another pattern", w->address);
        else
            w->ok = 1;
    }
    if (h != NULL) dll.CloseDevice(&h);
    /* CloseDevice has to set the handle to null; if it does not, this overrides an otherwise good
       result. */
    if (h != NULL) {
        w->ok = 0;
        snprintf(w->why, sizeof w->why, "CloseDevice left the handle set");
    }
    /* Reached on every path; free accepts the null pointer of a failed allocation. */
    free(image);
    free(back);
    return 0;
}

/* One loop starts all the threads and a second one waits, so the transfers can overlap. Waiting
   inside the first loop would run them one after another. */
static void EightThreads(char **addresses) {
    Worker workers[THREADS];
    HANDLE threads[THREADS];
    int i;
    for (i = 0; i < THREADS; ++i) {
        workers[i].address = addresses[i];
        /* Seeds 10 to 17 give eight different patterns, so a thread that receives another one's
           data fails its comparison. */
        workers[i].seed = 10u + (unsigned)i;
        workers[i].why[0] = 0;
        threads[i] = CreateThread(NULL, 0, RunWorker, &workers[i], 0, NULL);
        Check(threads[i] != NULL, "CreateThread", 0, NULL);
    }
    for (i = 0; i < THREADS; ++i) {
        if (threads[i] == NULL) continue;
        /* The records live on this function's stack, so it must not return while a thread could
           still write to one. A timeout here would break that. */
        WaitForSingleObject(threads[i], INFINITE);
        CloseHandle(threads[i]);
        Check(workers[i].ok, "a thread's own handle writes and reads back its pattern", i, workers[i].why);
    }
}

/* The day file in the current directory holds the lines of this run. */
static void DailyLog(void) {
    /* One byte is kept for the terminator that strstr needs, so at most the first 1048575 bytes of
       the log are searched. */
    static char text[1 << 20];
    char path[MAX_PATH];
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA("log\\vardex_*.log", &found);
    long size;
    Check(search != INVALID_HANDLE_VALUE, "a day file in log\\", 0, NULL);
    if (search == INVALID_HANDLE_VALUE) return;
    FindClose(search);
    /* cFileName has no directory part, so it is put back. Just the first match is opened, which
       means the log directory should hold no day files from other runs. */
    snprintf(path, sizeof path, "log\\%s", found.cFileName);
    size = ReadHostFile(path, (unsigned char *)text, sizeof text - 1);
    /* An unreadable file becomes an empty text, and both checks below then fail with size 0. */
    if (size < 0) size = 0;
    text[size] = 0;
    Check(strstr(text, "Program Start") != NULL, "the day file has the start line", (int)size, found.cFileName);
    Check(strstr(text, "CProgClient::FlashWriteMEM") != NULL, "the day file has the FlashWriteMEM lines", (int)size,
          found.cFileName);
}

int main(int argc, char **argv) {
    wchar_t dll_path[MAX_PATH];
    HMODULE module;
    CProgClient *h = NULL;
    int rc;
    /* Ten in all: the program name, the DLL and eight addresses. */
    if (argc != 2 + THREADS) {
        fprintf(stderr, "usage: %s DLL ADDRESS1 ... ADDRESS%d\n", argv[0], THREADS);
        return 2;
    }
    /* argv is in the ANSI code page. The length -1 converts the terminator too, and a path that
       does not fit in MAX_PATH gives 0. */
    if (MultiByteToWideChar(CP_ACP, 0, argv[1], -1, dll_path, MAX_PATH) == 0) return 2;
    module = LoadLibraryW(dll_path);
    if (module == NULL) {
        printf("FAILED: LoadLibraryW error %lu\n", GetLastError());
        return 3;
    }
    /* Stops before any call could go through a null slot. */
    if (!ResolveAll(module)) return 4;

    /* 256 is out of range for an IPv4 part. The result is still 0 and the handle is set, so a
       caller cannot take a successful open for a connection; the next command is what reveals it
       with 65535. */
    rc = dll.OpenDeviceTimeout(&h, "127.0.0.256", 100);
    Check(rc == 0 && h != NULL, "VardexOpenDeviceTimeout leaves an unconnected handle for a bad address", rc, NULL);
    if (h != NULL) {
        char *message = NULL;
        rc = dll.Cmd_ProgCtrlEn(h, 1, 3.3f, &message);
        Check(rc == 65535, "a command on the unconnected handle gives 65535", rc, message);
        dll.CloseDevice(&h);
    }
    rc = dll.OpenDevice(&h, argv[2]);
    Check(rc == 0 && h != NULL, "open the first programmer", rc, NULL);
    if (rc == 0) {
        dll.VardexSetExchangeTimeout(h, 30000);
        SingleFrameCommands(h);
        MemoryFlow(h);
        FileFlow(h);
        NotifyHandler(h);
        /* Closed before the threads start, because the first of them opens its own handle to this
           same programmer. */
        dll.CloseDevice(&h);
        Check(h == NULL, "CloseDevice sets the handle to null", 0, NULL);
    }
    EightThreads(argv + 2);
    DailyLog();

    /* All threads have ended by now. From here on the pointers in the table must not be called. */
    FreeLibrary(module);
    printf("%s: %d failed step(s)\n", failures ? "FAILED" : "passed", failures);
    return failures ? 1 : 0;
}
