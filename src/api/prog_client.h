// The connection object behind a device handle: one TCP connection to one
// programmer, its receive buffer and its message buffer. One call at a time.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "protocol/frame.h"
#include "transport/client.h"
#include "vardex.h"

class CProgClient : private TCPClient {
public:
    CProgClient();
    ~CProgClient() override;

    // ---- connection (api/prog_client.cpp) ----
    // 0 connected or ip null/malformed (not connected); -1 connect failed.
    int OpenDevice(const char *ip);
    int CloseConnection() { return Close(); }
    bool IsConnected() const { return connected(); }
    const std::string &address() const { return address_; }

    // ---- exchange (protocol/exchange.cpp) ----
    // Sends one request frame, collects one reply frame into the receive buffer
    // and copies its payload into reply_area (4096 bytes, may be null).
    // The reply's status word, or 65535 when the exchange failed.
    int DecodeBuffer(CMD command, unsigned char *request, int length, unsigned char *reply_area,
                     unsigned short *unused);
    // Reply-text step: the UTF-8 text from reply_area + offset becomes the
    // message text; *message then points at the message buffer.
    void ReplyText(const unsigned char *reply_area, int offset, char **message);
    // Replaces the message text with `text` (cut to fit, NUL kept).
    void SetMessage(const char *text);
    // Appends `text` only as far as the buffer holds it with its NUL.
    void AppendMessage(const char *text);
    char *message_buffer() { return message_; }
    // Frame length of the reply last collected (bytes 2-3, big-endian); only
    // meaningful after an exchange that succeeded.
    std::size_t LastReplyFrameLength() const { return vardex::protocol::GetBe16(receive_ + 2); }

    // ---- device control (protocol/device_control.cpp) ----
    int Cmd_GPIO(int pin, int unused, int *state, char **message);
    int Cmd_ProgCtrlEn(unsigned int mask, float value, char **message);
    int Cmd_ReadStatus(unsigned char *regs, int count, char **message);
    int Cmd_WriteStatus(unsigned char *regs, int count, char **message);

    // ---- flash range (protocol/flash_range.cpp) ----
    int EraseAll(char **message);
    int FlashErase(int start, int length, int unused, char **message);
    int WriteAll(char **message);
    int Cmd_Write(int start, int length, char **message);
    int ReadAll(const char *path, char **message);
    int Cmd_Read(const char *path, int start, int length, char **message);
    int Cmd_Verify(const char *path, char **message);

    // ---- JSON (protocol/json_config.cpp) ----
    int SendConfigJson(char *text, char **message);
    int Cmd_GPIOState(std::map<std::string, int> &states, int unused, char **message);

    // ---- remote files (files/remote_file.cpp) ----
    int Cmd_CreateFile(const char *path, int start, int length, char **message);
    int Cmd_WriteFile(const char *data, int size, char **message);
    int Cmd_WriteFile(const char *path, char **message);
    int WriteFile(const char *path, char **message);
    int Cmd_ReadFile(const char *path, char **message);

    // ---- flows (files/flows.cpp) ----
    int FlashWrite(const char *path, char **message);
    int FlashWrite2(int start, int length, int total, unsigned char silent, const char *path,
                    char **message);
    int FlashWriteMEM(int start, int length, int total, const char *data, char **message);
    int FlashRead(const char *path, char **message);
    int FlashRead2(const char *path, int start, int length, char **message);
    int FlashReadToMem(char *buffer, unsigned int start, int length, char **message);
    int Cmd_Verify2(const char *path, int start, int length, int unused, char **message);

    // ---- progress (files/) ----
    void SetProgressHandler(VardexProgressFn fn, void *user) {
        progress_fn_ = fn;
        progress_user_ = user;
    }
    void ReportProgress(unsigned long long done, unsigned long long total) const {
        if (progress_fn_) progress_fn_(progress_user_, done, total);
    }
    // The size of the next download when the flow knows it (a range read), else 0.
    void ExpectDownloadSize(unsigned long long bytes) { expected_download_ = bytes; }
    unsigned long long expected_download() const { return expected_download_; }

private:
    std::string address_ = "0.0.0.0";
    unsigned char receive_[vardex::protocol::kReceiveCapacity] = {};
    char message_[4096] = "Error Message";
    VardexProgressFn progress_fn_ = nullptr;
    void *progress_user_ = nullptr;
    unsigned long long expected_download_ = 0;
};
