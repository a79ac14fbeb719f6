// Erase, program, read back and verify, whole or by range.
#include <string>

#include "api/prog_client.h"
#include "protocol/command_exchange.h"
#include "runtime/log.h"

using vardex::protocol::Exchange;
using vardex::protocol::ReplyArea;
using vardex::protocol::RequestArea;
using vardex::protocol::TakeRemoteName;

// Shares CMD_ERASE with FlashErase; the encoder used is what tells a whole erase from a range.
int CProgClient::EraseAll(char **message) {
    RequestArea request{};
    ReplyArea reply;
    // The encoder fills request while the arguments are evaluated, before Exchange's body runs, so
    // Exchange sends the finished frame through its reference.
    const int status =
        Exchange(*this, CMD_ERASE, request, vardex::protocol::EncodeEraseAll(request), reply);
    ReplyText(reply.data(), 0, message);
    return status;
}

// Only start and length go into the request; `unused` is ignored. Both are logged as unsigned hex,
// so -1 shows as 0xffffffff.
int CProgClient::FlashErase(int start, int length, int unused, char **message) {
    RequestArea request{};
    ReplyArea reply;
    const std::size_t size = vardex::protocol::EncodeEraseRange(request, start, length);
    const int status = Exchange(*this, CMD_ERASE, request, size, reply);
    // Leaves the reply text in message_, which the log line below prints, so it has to come first.
    ReplyText(reply.data(), 0, message);
    // FlashErase 执行完成 StartAddr=0x%x ,len=0x%x ,返回值 %d , 执行信息：\r\n %s
    WriteLog(2,
             "FlashErase \xd6\xb4\xd0\xd0\xcd\xea\xb3\xc9 StartAddr=0x%x ,len=0x%x ,"
             "\xb7\xb5\xbb\xd8\xd6\xb5 %d , \xd6\xb4\xd0\xd0\xd0\xc5\xcf\xa2\xa3\xba\r\n %s",
             static_cast<unsigned>(start), static_cast<unsigned>(length), status, message_);
    return status;
}

// Takes no path and gives the encoder nothing but the request area; Cmd_Write uses the same
// command code with a range.
int CProgClient::WriteAll(char **message) {
    RequestArea request{};
    ReplyArea reply;
    const int status =
        Exchange(*this, CMD_WRITE, request, vardex::protocol::EncodeWriteAll(request), reply);
    ReplyText(reply.data(), 0, message);
    return status;
}

int CProgClient::Cmd_Write(int start, int length, char **message) {
    // Logged before the exchange as well as after, so the range is on record even if the call does
    // not come back.
    WriteLog(2, "Cmd_Write startAddr=0x%x len=0x%x", static_cast<unsigned>(start),
             static_cast<unsigned>(length));
    RequestArea request{};
    ReplyArea reply;
    const std::size_t size = vardex::protocol::EncodeWriteRange(request, start, length);
    const int status = Exchange(*this, CMD_WRITE, request, size, reply);
    ReplyText(reply.data(), 0, message);
    // Cmd_Write startAddr=0x%x len=0x%x  执行完成 返回值 %d ,执行信息：\r\n%s
    WriteLog(2,
             "Cmd_Write startAddr=0x%x len=0x%x  \xd6\xb4\xd0\xd0\xcd\xea\xb3\xc9 "
             "\xb7\xb5\xbb\xd8\xd6\xb5 %d ,\xd6\xb4\xd0\xd0\xd0\xc5\xcf\xa2\xa3\xba\r\n%s",
             static_cast<unsigned>(start), static_cast<unsigned>(length), status, message_);
    return status;
}

// path serves only to derive the remote name. No local file is opened here; the caller gets the
// status and the reply text.
int CProgClient::ReadAll(const char *path, char **message) {
    std::string name;
    // A null path or an overlong name ends here; TakeRemoteName has already set the message, and
    // nothing was sent.
    if (!TakeRemoteName(*this, path, &name, message)) return vardex::kRefused;
    RequestArea request{};
    ReplyArea reply;
    const int status =
        Exchange(*this, CMD_READ, request, vardex::protocol::EncodeReadAll(request, name), reply);
    ReplyText(reply.data(), 0, message);
    return status;
}

// Same command as ReadAll, with start and length added. The log shows the remote name, not the
// path passed in.
int CProgClient::Cmd_Read(const char *path, int start, int length, char **message) {
    std::string name;
    if (!TakeRemoteName(*this, path, &name, message)) return vardex::kRefused;
    RequestArea request{};
    ReplyArea reply;
    const std::size_t size = vardex::protocol::EncodeReadRange(request, name, start, length);
    const int status = Exchange(*this, CMD_READ, request, size, reply);
    ReplyText(reply.data(), 0, message);
    // Cmd_Read %s startAddr=0x%x len=0x%x  执行完成 返回值 %d ,执行信息：\r\n%s
    WriteLog(2,
             "Cmd_Read %s startAddr=0x%x len=0x%x  \xd6\xb4\xd0\xd0\xcd\xea\xb3\xc9 "
             "\xb7\xb5\xbb\xd8\xd6\xb5 %d ,\xd6\xb4\xd0\xd0\xd0\xc5\xcf\xa2\xa3\xba\r\n%s",
             name.c_str(), static_cast<unsigned>(start), static_cast<unsigned>(length), status,
             message_);
    return status;
}

// Sends only the remote name; EncodeVerifyWindows uses the same CMD_VERIFY but puts three 32-bit
// fields before the name.
int CProgClient::Cmd_Verify(const char *path, char **message) {
    std::string name;
    if (!TakeRemoteName(*this, path, &name, message)) return vardex::kRefused;
    RequestArea request{};
    ReplyArea reply;
    const int status =
        Exchange(*this, CMD_VERIFY, request, vardex::protocol::EncodeVerify(request, name), reply);
    ReplyText(reply.data(), 0, message);
    return status;
}
