/*
 * vardex: client library for the network SPI flash programmer (TCP port 9002).
 *
 * Every call is synchronous and runs on the caller's thread. Calls on one handle
 * must not overlap; different handles are independent.
 *
 * Results, unless a function says otherwise:
 *   0       VARDEX_OK: success (the programmer's status word 0)
 *   1..     the programmer's status word: it refused, *message holds its text
 *   65535   VARDEX_EXCHANGE_FAILED: nothing could be sent, or no complete reply came
 *   -1      VARDEX_REFUSED: null handle (a notification is shown, see VardexSetNotifyHandler),
 *           or the library refused the call before sending anything (bad
 *           argument, name over 259 bytes, host file missing or unreadable);
 *           *message then says why, except where "-1 and the message" below says
 *           it is left as it was
 *
 * A reply is only ever taken as the answer to its own request. After an
 * exchange fails (65535: nothing sent, no whole reply in time, a frame length
 * outside 12..8192) the handle closes its connection at once and connects
 * again to the same address before its next request. Bytes the programmer
 * sent that answer no request are discarded at the start of the next call
 * (the connection is made again); met inside a call, or left over at the end
 * of a transfer window, they fail that call with 65535. Each is traced.
 *
 * `message` out-parameters are pointed at a 4096-byte (VARDEX_MESSAGE_SIZE) text buffer inside the
 * handle (UTF-8 on POSIX, the OEM code page on Windows). It stays valid until
 * the next call on that handle.
 *
 * Text and paths. Host paths are narrow text: UTF-8 on POSIX, the process's
 * ANSI code page on Windows (UTF-8 in a program whose manifest sets the active
 * code page to UTF-8, Windows 10 1903 and later: the way to any file name).
 * Every text found through `message` is in one encoding, the programmer's
 * replies and the library's own texts alike (a missing file, a layout that
 * cannot be written, the system's error text): UTF-8 on POSIX, the process's
 * OEM code page on Windows. The programmer knows a file by the last component
 * of its host path, split as the system splits paths (on Windows a double-byte
 * character whose second byte is 0x5C is no separator), sent as the path's
 * own bytes.
 *
 * The current directory. The log folder log/ is fixed when the module loads
 * (the directory current then). The layout files rom.layout and verify.layout,
 * the read-back copy TmpLayout_read.bin and their temporaries are written in
 * the directory current at each call. Several handles to one programmer
 * collide: the remote names (rom.layout, verify.layout, flash_image.bin,
 * TmpLayout_read.bin) are fixed. Handles to different programmers are
 * independent.
 */
#ifndef VARDEX_H
#define VARDEX_H

#define VARDEX_VERSION_MAJOR 1
#define VARDEX_VERSION_MINOR 0
#define VARDEX_VERSION_PATCH 0
#define VARDEX_VERSION_STRING "1.0.0"

/* ---- results and limits -------------------------------------------------- */

#define VARDEX_OK 0                   /* success: the programmer's status word 0 */
#define VARDEX_REFUSED (-1)           /* null handle, or refused before anything was sent */
#define VARDEX_EXCHANGE_FAILED 65535  /* nothing could be sent, or no complete reply came */
#define VARDEX_CHUNK_SIZE 1024        /* bytes in one file transfer chunk */
#define VARDEX_MAX_CHUNKS 65535       /* chunks in one transfer: at most 65535 * 1024 bytes */
#define VARDEX_MESSAGE_SIZE 4096      /* the message buffer, NUL included */
#define VARDEX_CONFIG_TEXT_MAX 4084   /* the longest SendConfigJson text, in bytes */
#define VARDEX_NOTIFY_OK_ONLY 48      /* notification styles: OK button only */
#define VARDEX_NOTIFY_OK_CANCEL 49    /* OK and Cancel: a question */
#define VARDEX_ANSWER_OK 1            /* a notification handler's answers */
#define VARDEX_ANSWER_CANCEL 2
#define VARDEX_PIN_NAME_SIZE 64       /* VardexPinState.name, NUL included */
#define VARDEX_MAX_TRANSFER_WINDOW 64 /* frames a file transfer keeps in flight, at most */

/* ---- the contract for hosts in other languages --------------------------------
 *
 * Calling convention: every export is extern "C" with the platform's default C
 * convention: cdecl on 32-bit Windows (not stdcall; C#: CallingConvention.Cdecl),
 * the System V AMD64 / AAPCS64 / Win64 convention on 64-bit systems. Callback types
 * (VardexNotifyFn, the trace handler, VardexProgressFn, VardexWriteProgressFn,
 * VardexWriteOptions.programmed) use the same convention. Struct layouts are the C
 * compiler's natural ones; VardexWriteResult's 64-bit fields are 8-byte aligned on
 * every ABI (its `reserved` field pads them).
 *
 * Who owns what:
 *   - A handle is made by OpenDevice (always, even when the connect fails) and freed
 *     only by CloseDevice, which also sets the caller's pointer to null.
 *   - *message is pointed at the handle's own 4096-byte buffer: never free it. Its text
 *     stays until the next call on that handle (any call that takes the handle, even
 *     one that fails) or CloseDevice; copy it before then.
 *   - *date from GetCompTime is static text that lives as long as the module.
 *   - Every buffer, text and struct the caller passes in (paths, data, regs, states,
 *     options, result, journal_dir) stays the caller's: the library reads or writes it
 *     during the call only and keeps no pointer to it afterwards.
 *   - Text pointers handed to a callback are valid during that callback only.
 *
 * Text encodings:
 *   - Narrow text out (*message, UnicodeToChar's output): UTF-8 on POSIX, the
 *     system's OEM code page on Windows. The programmer's own text is converted to it
 *     (characters the code page lacks are replaced); the library's own texts are
 *     English ASCII, with host paths as the caller gave them.
 *   - Host paths in (FlashWrite* and FlashRead* paths, SendFile, Cmd_Verify*,
 *     VardexWriteOptions.journal_dir): bytes as the system takes them: UTF-8 on POSIX,
 *     the ANSI code page (CP_ACP) on Windows.
 *   - SendConfigJson's text goes out as its bytes (JSON: UTF-8). VardexPinState.name is
 *     UTF-8 as the programmer sent it, cut at a character boundary.
 *   - Wide text (wchar_t: notification text and caption, trace text, UnicodeToChar's
 *     input, Utf8ToUnicode's output, UnicodeToUtf8's input) is UTF-16 on Windows,
 *     where wchar_t has 2 bytes, and UTF-32 on Linux and other POSIX systems, where
 *     wchar_t has 4 bytes. A C# host marshals it as UTF-16 on Windows and as UTF-32
 *     (4-byte units) elsewhere.
 *
 * Callbacks, their lifetime and thread:
 *   - The notification and trace handlers (VardexSetNotifyHandler,
 *     VardexSetTraceHandler) are process-wide, not per handle. The library calls them
 *     on the thread that made the library call that notifies or traces, so with
 *     handles in several threads they are called from several threads, possibly at
 *     once: they must be thread-safe. They and their `user` must stay valid until
 *     replaced (null restores the default); a garbage-collected host keeps its
 *     delegate alive that long.
 *   - A progress handler (VardexSetProgressHandler) belongs to its handle: it is called
 *     on the thread of the call in progress on that handle, from inside that call,
 *     and must stay valid until replaced or CloseDevice.
 *   - VardexWriteOptions.progress and .programmed are called only from inside the
 *     VardexWriteImage or VardexVerifyImage call that got them, on its thread.
 *   - No callback may call the library with the handle whose call is in progress.
 *
 * -1 and the message: wherever an export returns -1 it points *message at the
 * handle's buffer holding why, except in these cases, where *message is left as it
 * was (the caller's pointer unchanged):
 *   - a null handle (every export that takes one; there is no buffer);
 *   - FlashWrite2 answered Cancel to its size question (nothing sent);
 *   - FlashReadToMem with a null buffer (nothing sent);
 *   - VardexGPIOStateList with a null states or count pointer (nothing sent);
 *   - CreateVerifylayout, which has no message (-1: the file cannot be written).
 * FlashWriteMEM with length 0 returns -1 after its layout upload and create command:
 * *message then points at the buffer holding the create command's reply text, not
 * at a reason. */

/* VARDEX_API marks every export: dllexport while Vardex.dll is built,
 * dllimport for Windows hosts, empty elsewhere and for programs that link the
 * static core (VARDEX_STATIC). */
#if defined(_WIN32) && !defined(VARDEX_STATIC)
#if defined(VARDEX_BUILDING_DLL)
#define VARDEX_API __declspec(dllexport)
#else
#define VARDEX_API __declspec(dllimport)
#endif
#else
#define VARDEX_API
#endif

#ifdef __cplusplus
#include <map>
#include <string>
#include <cwchar>
class CProgClient;
extern "C" {
#else
#include <wchar.h>
typedef struct CProgClient CProgClient;
#endif

/* ---- connection ---------------------------------------------------------- */

/* Creates a handle in *handle (always, even on failure) and connects to ip:9002.
 * 0 connected, or ip null/not a plain dotted quad (handle unconnected, later
 * commands give 65535); -1 the connection attempt failed. */
VARDEX_API int OpenDevice(CProgClient **handle, const char *ip);
/* OpenDevice with the connection attempt bounded: the same results, and -1
 * also when the programmer has not accepted within `milliseconds` (the
 * attempt is then abandoned). 0 leaves the bound to the system's own connect
 * time-out, as OpenDevice does. The bound also holds for the reconnects
 * made on this handle after a failed exchange. */
VARDEX_API int VardexOpenDeviceTimeout(CProgClient **handle, const char *ip, unsigned int milliseconds);
/* Closes the connection, frees the handle and sets *handle to null. */
VARDEX_API void CloseDevice(CProgClient **handle);

/* ---- device control ------------------------------------------------------ */

/* Drives GPIO `pin` (low 8 bits) to *state (low 8 bits); `unused` is ignored.
 * 0 (also when the programmer refused: *state receives its status word);
 * -1 when state is null. */
VARDEX_API int Cmd_GPIO(CProgClient *handle, int pin, int unused, int *state, char **message);
/* Reset sequence: pins 25, 24, 5 low, pause `delay_ms`, pins 24, 5 high. Always 0. */
VARDEX_API int Cmd_Reset(CProgClient *handle, int delay_ms, char **message);
/* Control outputs: bit mask and a value in volts. Status word. */
VARDEX_API int Cmd_ProgCtrlEn(CProgClient *handle, unsigned int mask, float value, char **message);
/* Reads `count` status register bytes into regs (regs holds max(count, 2)).
 * Status word; on success *message is empty. 65535 also when the answer holds
 * fewer than `count` bytes: regs is left as it was and *message says how many
 * came. -1 before anything is sent when regs is null or count lies outside 0..4096. */
VARDEX_API int Cmd_ReadStatus(CProgClient *handle, unsigned char *regs, int count, char **message);
/* Writes regs[0] and regs[1]; `count` tells the programmer how many apply.
 * Status word; -1 when regs is null. */
VARDEX_API int Cmd_WriteStatus(CProgClient *handle, unsigned char *regs, int count, char **message);

/* ---- flash range --------------------------------------------------------- */

/* Erases the whole chip. Status word. */
VARDEX_API int FlashErase(CProgClient *handle, char **message);
/* Erases `length` bytes from `start` (4 KiB aligned); `unused` is ignored. Status word. */
VARDEX_API int FlashErase2(CProgClient *handle, int start, int length, int unused, char **message);
/* Verifies the flash against the programmer's file named like `path`. Status word. */
VARDEX_API int Cmd_Verify(CProgClient *handle, const char *path, char **message);

/* ---- configuration and GPIO state ---------------------------------------- */

/* Sends a JSON text (at most 4084 bytes) unchanged. 0 whatever the programmer
 * answers; nonzero only when the text is too long (nothing sent). */
VARDEX_API int SendConfigJson(CProgClient *handle, char *json, char **message);

/* ---- files and images ---------------------------------------------------- */

/* Uploads a host file under its bare name. Status word; -1 file missing. */
VARDEX_API int SendFile(CProgClient *handle, const char *path, char **message);
/* Writes "verify.layout" (three sample windows of the range) in the current
 * directory. Number of windows written, 0..3; -1 when the file cannot be written. */
VARDEX_API int CreateVerifylayout(int start, int length);
/* Programs a whole image file from address 0. Status word. */
VARDEX_API int FlashWrite(CProgClient *handle, const char *path, char **message);
/* Programs a region [start, start+length) of a flash of `total` bytes from a host
 * file. A file longer than `length` asks first (style 49) unless `silent`.
 * Status word; -1 when the user cancels (nothing sent). */
VARDEX_API int FlashWrite2(CProgClient *handle, int start, int length, int total, unsigned char silent,
                const char *path, char **message);
/* Programs `length` bytes from memory at `start`. Status word. */
VARDEX_API int FlashWriteMEM(CProgClient *handle, int start, int length, int total, const char *data,
                  char **message);
/* Reads the whole flash into a host file. Status word. */
VARDEX_API int FlashRead(CProgClient *handle, const char *path, char **message);
/* Reads `length` bytes from `start` into a host file. Status word. */
VARDEX_API int FlashRead2(CProgClient *handle, const char *path, int start, int length, char **message);
/* Reads `length` bytes from `start` into buffer. `length` on success, 0 when
 * fewer bytes came back, the status word when the programmer refused, -1 for a
 * null buffer. A refusal whose status word equals `length` cannot be told from
 * success: VardexReadToMem reads the same way with the usual results. */
VARDEX_API int FlashReadToMem(CProgClient *handle, char *buffer, unsigned int start, int length, char **message);
/* Compares three sample windows of [start, start+length) between the flash and
 * the programmer's file named like `path`. Status word. */
VARDEX_API int Cmd_Verify2(CProgClient *handle, const char *path, int start, int length, int unused,
                char **message);

/* ---- handle-free helpers ------------------------------------------------- */

/* wide -> the library's narrow text (UTF-8 on POSIX, OEM code page on Windows). Length without NUL; 0 for a null dst. */
VARDEX_API int UnicodeToChar(wchar_t *src, char *dst);
/* UTF-8 -> wide into dst (4096 units). Units written, NUL included when it fits; at most 4096. */
VARDEX_API int Utf8ToUnicode(char *src, wchar_t *dst);
/* wide -> UTF-8. Bytes needed, NUL included. */
VARDEX_API int UnicodeToUtf8(wchar_t *src, char *dst);
/* Points *date at the build date text, e.g. "Nov  4 2022   18:09:39". Always 0. */
VARDEX_API int GetCompTime(char **date);

/* ---- extensions ---------------------------------------------------------- */

/* Answers a notification: return VARDEX_ANSWER_OK (1) or VARDEX_ANSWER_CANCEL (2).
 * style is VARDEX_NOTIFY_OK_ONLY (48) or VARDEX_NOTIFY_OK_CANCEL (49). text and
 * caption are wide text. */
typedef int (*VardexNotifyFn)(const wchar_t *text, const wchar_t *caption, unsigned int style,
                              void *user);
/* Replaces how notifications are shown, for every handle of the process; null
 * restores the default. The handler runs on the thread of the call that notifies.
 * The default:
 *   POSIX    writes "caption: text" to stderr; answers OK to style 48 and
 *            Cancel to style 49.
 *   Windows  a modal message box (MessageBoxW, no owner window) on the caller's
 *            thread: the call waits until someone answers it. Where no box can
 *            be shown (a service, a session without a desktop) it fails at
 *            once and counts as Cancel: a FlashWrite2 whose file is longer than
 *            its region then returns -1, sends nothing and leaves *message and
 *            the message buffer as they were.
 * Stations without a user (services, test benches) set a handler that answers:
 *
 *     static int Answer(const wchar_t *text, const wchar_t *caption,
 *                       unsigned int style, void *user) {
 *         fwprintf(stderr, L"%ls: %ls\n", caption, text);   (or the station's log)
 *         return style == VARDEX_NOTIFY_OK_CANCEL ? VARDEX_ANSWER_CANCEL : VARDEX_ANSWER_OK;
 *     }
 *     ...
 *     VardexSetNotifyHandler(Answer, NULL);   (once, before the first call)
 */
VARDEX_API void VardexSetNotifyHandler(VardexNotifyFn fn, void *user);
/* Replaces the debug trace channel; null restores the default (stderr). */
VARDEX_API void VardexSetTraceHandler(void (*fn)(const wchar_t *text, void *user), void *user);

/* Called after every chunk of every upload and download: bytes done and the total
 * (0 when not known in advance). Null turns it off. */
typedef void (*VardexProgressFn)(void *user, unsigned long long done, unsigned long long total);
VARDEX_API void VardexSetProgressHandler(CProgClient *handle, VardexProgressFn fn, void *user);

/* Bounds each exchange, the send of its request and the wait for its whole
 * reply, to `milliseconds`: a programmer that does not take the request or
 * does not answer in time gives 65535. In a transfer window each request's
 * send and each reply's wait has the bound of its own. The connect again
 * after a failed exchange is bounded by it too, unless VardexOpenDeviceTimeout
 * gave the handle a connect bound of its own. 0 restores the default, where a
 * send and each wait for reply bytes may last 500 s. A null handle is ignored. */
VARDEX_API void VardexSetExchangeTimeout(CProgClient *handle, unsigned int milliseconds);

/* How many requests a file transfer keeps in flight on this handle: uploads
 * send up to `frames` WRITE_FILE chunks, downloads up to `frames` READ_FILE
 * requests, before the oldest one's reply has come. 1, the default, waits for
 * each reply (stop-and-wait); 0 is taken as 1, more than
 * VARDEX_MAX_TRANSFER_WINDOW (64) as 64. Opt in: the programmer must read the
 * frames from the stream in order and answer each one, in order.
 * Every upload and download with it (SendFile, FlashWrite*, FlashRead*,
 * FlashReadToMem, Cmd_Verify2's layout) sends the same frames in the same order
 * and gives the same results, message text, progress calls and refusals as
 * with 1. A refusal or failure at chunk k reports chunk k; the replies still in
 * flight are taken off the connection before the call returns. A download
 * may ask for up to frames - 1 chunks past the file's end; their replies are
 * taken off and not used. A null handle does nothing. */
VARDEX_API void VardexSetTransferWindow(CProgClient *handle, unsigned int frames);

/* FlashReadToMem with the usual results, the same frames and log lines:
 *   0      all `length` bytes arrived in buffer
 *   1..    the programmer's status word: it refused, *message holds its text
 *   65535  the exchange failed
 *   -1     null handle (no notification); null buffer or negative length
 *          (nothing sent); or fewer than `length` bytes came back
 * *received (when not null) is the number of bytes written to buffer, at most
 * `length`; after a short read *message says how many came. Unlike
 * FlashReadToMem it writes no host file: the bytes go straight into buffer
 * ("TmpLayout_read.bin" is only the name of the programmer's file). */
VARDEX_API int VardexReadToMem(CProgClient *handle, char *buffer, unsigned int start, int length, int *received,
                               char **message);

/* One GPIO pin's state as the programmer reports it. */
typedef struct VardexPinState {
    char name[VARDEX_PIN_NAME_SIZE]; /* NUL-terminated; a longer name is cut at a character boundary */
    int state;
} VardexPinState;
/* Cmd_GPIOState for any host: the same request, answer parse and diagnostics,
 * into an array the caller owns.
 *   0      *count entries written to states, sorted by name
 *   -1     null handle, states or count (no notification); capacity below the
 *          number of pins (*count receives the number needed, states untouched,
 *          *message says so); or the answer was not a JSON object of integer
 *          states (*count 0, *message says why)
 *   65535  the exchange failed (*count 0) */
VARDEX_API int VardexGPIOStateList(CProgClient *handle, VardexPinState *states, int capacity, int *count, char **message);

/* SendConfigJson with the programmer's verdict: the same single CONFIG_JSON
 * frame with the text's bytes unchanged (NUL-terminated, at most
 * VARDEX_CONFIG_TEXT_MAX bytes), the same *message (the programmer's answer
 * text), and the status word that SendConfigJson drops:
 *   0      the programmer took the configuration
 *   1..    the programmer's status word: it refused, *message says why
 *   65535  the exchange failed (*message empty)
 *   -1     null handle (no notification, message left as it was); null json or a text
 *          over VARDEX_CONFIG_TEXT_MAX bytes (nothing sent, *message says why) */
VARDEX_API int VardexSendConfig(CProgClient *handle, const char *json, char **message);

/* ---- the safe write -------------------------------------------------------- */

#define VARDEX_SECTOR_SIZE 4096      /* the erase unit the safe write plans in, bytes */
#define VARDEX_VERIFY_FAILED (-2)    /* VardexWriteImage: programmed, but the read-back differs */

/* VardexWriteOptions.mode */
#define VARDEX_WRITE_DIFF 0      /* read back; erase only sectors where a bit must go 0 -> 1; program only
                                    the sectors that differ; bytes of those sectors outside the image kept */
#define VARDEX_WRITE_NO_DIFF 1   /* program the whole image as it stands: no read-back, no erase */
#define VARDEX_WRITE_ERASE 2     /* erase every sector the image touches (bytes outside the image in them
                                    are lost), then program the whole image */

/* VardexWriteOptions.verify, VardexWriteResult.verify */
#define VARDEX_VERIFY_FULL 0     /* read back every byte of every sector the image touches */
#define VARDEX_VERIFY_TOUCHED 1  /* read back every byte of every sector the run erased or programmed */
#define VARDEX_VERIFY_SAMPLE 2   /* the programmer's three-window check (Cmd_Verify2) of each programmed run */
#define VARDEX_VERIFY_NONE 3     /* no check */

/* The phase a VardexWriteProgressFn call reports. */
#define VARDEX_PHASE_RESTORING 1     /* putting back bytes saved before an interrupted write */
#define VARDEX_PHASE_READING_BACK 2  /* reading the image's sectors back */
#define VARDEX_PHASE_ERASING 3       /* erasing `sectors` sectors */
#define VARDEX_PHASE_PROGRAMMING 4   /* uploading and programming the runs that differ */
#define VARDEX_PHASE_VERIFYING 5     /* reading back what the verify kind covers */

/* Progress of one VardexWriteImage: `done` of `total` bytes of the current
 * phase (erasing counts 4096 per sector erased, programming counts a run once
 * the programmer has programmed it, so the phase's rate includes its busy
 * time; reading back and verifying count each chunk); `sectors` is the number of
 * sectors the phase erases (0 in other phases). Each phase starts with a call
 * with done 0 and ends with done == total. Called on the caller's thread, from
 * inside VardexWriteImage only; it must not call the library on this handle. */
typedef void (*VardexWriteProgressFn)(void *user, int phase, unsigned long long done, unsigned long long total,
                                      unsigned int sectors);

/* Options of VardexWriteImage. Set `size` to sizeof(VardexWriteOptions): later
 * versions append fields, and a smaller size leaves them at their defaults.
 * A null options pointer means all defaults (zeros). */
typedef struct VardexWriteOptions {
    unsigned int size;            /* sizeof(VardexWriteOptions), bytes */
    int mode;                     /* VARDEX_WRITE_*; 0 = diff */
    int verify;                   /* VARDEX_VERIFY_*; 0 = full */
    unsigned int total;           /* the flash size "rom.layout" describes, bytes; 0 = the larger of
                                     16 MiB and the image's end */
    const char *journal_dir;      /* an existing directory where bytes a sector erase would lose are
                                     saved first, one file per programmer address; null = nothing saved.
                                     Narrow text as for host file paths: UTF-8 on POSIX, the ANSI code
                                     page on Windows. Read during the call only. */
    VardexWriteProgressFn progress; /* null = no progress calls */
    void *progress_user;          /* handed to progress and programmed unchanged */
    /* Called after each run of sectors is programmed (and, with VARDEX_VERIFY_SAMPLE, checked), with its
     * flash range in bytes; same thread and lifetime as progress. Null = no calls. */
    void (*programmed)(void *user, unsigned long long start, unsigned long long length);
} VardexWriteOptions;

/* What one VardexWriteImage did, filled on every result but a null handle
 * or a null result pointer. Set `size` to sizeof(VardexWriteResult) before the call; fields
 * past `size` are not written. */
typedef struct VardexWriteResult {
    unsigned int size;                   /* sizeof(VardexWriteResult), set by the caller */
    int verify;                          /* the verify kind asked for, VARDEX_VERIFY_* */
    int phase;                           /* the last phase begun, VARDEX_PHASE_*: after a failure the one that
                                            failed; 0 when refused before any */
    int reserved;                        /* 0; keeps the 64-bit fields 8-byte aligned on every ABI */
    unsigned long long sectors;          /* sectors the image touches (read back and compared in diff mode) */
    unsigned long long sectors_changed;  /* of those, sectors whose bytes differed from the image */
    unsigned long long sectors_erased;
    unsigned long long sectors_programmed;
    unsigned long long bytes_programmed; /* bytes uploaded and programmed */
    unsigned long long bytes_read_back;  /* bytes read back before programming */
    unsigned long long bytes_verified;   /* bytes read back and compared after programming */
    unsigned long long bytes_saved;      /* bytes outside the image saved in the journal before an erase */
    unsigned long long bytes_restored;   /* bytes put back first from a journal left by an interrupted write */
    unsigned long long first_difference; /* VARDEX_VERIFY_FAILED: the first differing address */
    unsigned long long bytes_differing;  /* VARDEX_VERIFY_FAILED: how many bytes differ */
    unsigned long long step_start;       /* the flash range the last step begun worked on (a read, an erase, */
    unsigned long long step_length;      /*   a programmed run): after a failure, the failing step's */
} VardexWriteResult;

/* Programs `length` bytes of `data` at flash address `start` the safe way
 * (options->mode, default VARDEX_WRITE_DIFF), then checks them (options->verify,
 * default VARDEX_VERIFY_FULL). Diff mode works per 4 KiB sector: a sector that
 * already holds the image is left alone; one where the image only clears bits is
 * programmed without an erase; one where some bit must rise is erased first.
 * Runs of changed sectors are programmed with FlashWriteMEM's frames (at most
 * 512 KiB each); a sector erase keeps the sector's bytes outside the image
 * (they are read back and programmed again). With a journal directory, those
 * bytes are saved there durably (written and flushed to disk) before the erase,
 * and dropped once they are back on the flash and checked; a later call on a
 * handle to the same programmer address with the same directory finds them,
 * puts them back first (phase RESTORING, result->bytes_restored) and says so in
 * *message. The full and touched verify also cover every byte of every erased
 * sector, not only the image's bytes.
 * `data` is read during the call only; start + length must not pass 2^31. The call
 * holds the read-back of the image's sectors and what they must hold: about twice
 * `length` bytes of memory; a host with very large images calls it piece by piece on
 * sector boundaries (the vardex tool: 1 MiB at a time).
 * Results:
 *   0                    programmed and checked as asked; *message says what was done
 *   1..                  the programmer's status word at the step that failed; *message holds its
 *                        text, result says what was done before it
 *   65535                an exchange failed (connection lost, no reply); what was saved stays in the journal
 *   -1                   refused before anything was sent: null handle (no notification, message and
 *                        result untouched), null data, length 0, a range past 2^31, an unknown mode or
 *                        verify kind, options->size too small, a journal that cannot be written or read;
 *                        or a read-back shorter than asked (then something may have been sent);
 *                        *message says why
 *   VARDEX_VERIFY_FAILED (-2) the check after programming found differing bytes: result->first_difference
 *                        and ->bytes_differing, *message says where; or bytes saved in the journal did
 *                        not read back equal once put back (bytes_differing 0, *message names them; they
 *                        stay in the journal) */
VARDEX_API int VardexWriteImage(CProgClient *handle, unsigned int start, const void *data, unsigned int length,
                                const VardexWriteOptions *options, VardexWriteResult *result, char **message);

/* Reads [start, start+length) back and compares every byte with `data`
 * (read during the call only). Of the options only `size`, `progress` and
 * `progress_user` are used (phase VERIFYING; mode, verify and journal_dir are ignored); result receives bytes_verified
 * and, on a difference, first_difference and bytes_differing.
 *   0      the flash holds `data` exactly
 *   1..    the programmer's status word (e.g. the range lies outside its flash)
 *   65535  an exchange failed
 *   -1     null handle (message untouched); null data, length 0, a range past 2^31, options->size too
 *          small, or a read-back shorter than asked; *message says why
 *   VARDEX_VERIFY_FAILED (-2) bytes differ; *message says where */
VARDEX_API int VardexVerifyImage(CProgClient *handle, unsigned int start, const void *data, unsigned int length,
                                 const VardexWriteOptions *options, VardexWriteResult *result, char **message);

/* Whether bytes saved by an interrupted VardexWriteImage wait in `journal_dir`
 * for this handle's programmer address.
 *   0   nothing waits (*message empty)
 *   1   bytes wait: *bytes (when not null) receives how many, *message lists their ranges and the
 *       journal file; the next VardexWriteImage with this directory puts them back first
 *   -1  null handle (message untouched), null directory, or a journal that cannot be read
 *       (*message says why)
 * Nothing is sent. */
VARDEX_API int VardexPendingRestore(CProgClient *handle, const char *journal_dir, unsigned long long *bytes,
                                    char **message);

#ifdef __cplusplus
} /* extern "C" */

/* Reads the GPIO states as a JSON object into `states` (entries are added or
 * updated, never removed); `unused` is ignored. Always 0 for a valid handle.
 * The std::map crosses the module boundary: only for hosts built with the same
 * compiler family and standard library as the module (GCC with libstdc++:
 * MinGW-w64 on Windows). Others use VardexGPIOStateList; their compilers
 * (Visual C++ and clang-cl, or clang with libc++) mark this call deprecated. */
#if defined(_MSC_VER)
#define VARDEX_OTHER_FAMILY_DEPRECATED __declspec(deprecated("Cmd_GPIOState passes a std::map of another standard library; use VardexGPIOStateList"))
#elif defined(_LIBCPP_VERSION)
#define VARDEX_OTHER_FAMILY_DEPRECATED __attribute__((deprecated("Cmd_GPIOState passes a std::map of another standard library; use VardexGPIOStateList")))
#else
#define VARDEX_OTHER_FAMILY_DEPRECATED
#endif
extern "C" VARDEX_OTHER_FAMILY_DEPRECATED VARDEX_API int Cmd_GPIOState(CProgClient *handle,
                                                                       std::map<std::string, int> &states, int unused,
                                                                       char **message);
#endif

#endif /* VARDEX_H */
