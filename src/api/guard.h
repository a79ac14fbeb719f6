// The null-handle guard shared by every export that takes a handle.
#pragma once

enum class ExportId {
    CloseDevice,
    SendConfigJson,
    SendFile,
    Cmd_GPIOState,
    Cmd_GPIO,
    FlashErase2,
    FlashErase,
    FlashWriteMEM,
    FlashWrite2,
    FlashWrite,
    FlashRead,
    FlashRead2,
    FlashReadToMem,
    Cmd_Verify,
    Cmd_Verify2,
    Cmd_ReadStatus,
    Cmd_ProgCtrlEn,
    Cmd_WriteStatus,
    Cmd_Reset,
};

// The export's signature text, e.g. "int __cdecl FlashErase(class CProgClient *,char **)".
const char *SignatureText(ExportId id);

// Shows the "not connected" notification for export `id` (style 48) and returns -1.
int RejectNullHandle(ExportId id);
