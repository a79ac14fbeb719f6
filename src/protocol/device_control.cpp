// GPIO, control outputs and status registers of the programmer.
#include <cstring>

#include "api/prog_client.h"
#include "protocol/command_exchange.h"
#include "runtime/log.h"

using vardex::protocol::Exchange;
using vardex::protocol::Refuse;
using vardex::protocol::ReplyArea;
using vardex::protocol::RequestArea;

namespace {

// A status read brings at most one reply payload.
constexpr int kMaxStatusCount = static_cast<int>(vardex::protocol::kReplyAreaSize);

// GBK bytes written as escapes, so the logged bytes do not depend on the encoding this source is
// saved in.
constexpr const char *kHigh = "\xb8\xdf";  // 高
constexpr const char *kLow = "\xb5\xcd";   // 低

}  // namespace

// *state goes both ways: the state to send on entry, the status word on return. The return value
// is 0 once the exchange was tried, even if it failed, so the caller has to look for 65535 in
// *state. `unused` plays no part.
int CProgClient::Cmd_GPIO(int pin, int unused, int *state, char **message) {
    if (state == nullptr) {
        return Refuse(*this, "Cmd_GPIO: no state variable given; nothing was sent", message);
    }
    RequestArea request{};
    ReplyArea reply;
    // The state has to be encoded before the exchange overwrites it. A caller that repeats the
    // call must set it again: send 1, get status 0 back, and the next call would send 0.
    const std::size_t length = vardex::protocol::EncodeGpio(request, pin, *state);
    // The state variable hands the status word back in place of the state sent.
    *state = Exchange(*this, CMD_GPIO, request, length, reply);
    ReplyText(reply.data(), 0, message);
    // Cmd_GPIO 控制PIN %d 设置状态为 %s 执行完成
    WriteLog(2,
             "Cmd_GPIO \xbf\xd8\xd6\xc6PIN %d \xc9\xe8\xd6\xc3\xd7\xb4\xcc\xac\xce\xaa %s "
             "\xd6\xb4\xd0\xd0\xcd\xea\xb3\xc9",
             pin, *state != 0 ? kHigh : kLow);
    return 0;
}

int CProgClient::Cmd_ProgCtrlEn(unsigned int mask, float value, char **message) {
    RequestArea request{};
    ReplyArea reply;
    const std::size_t length = vardex::protocol::EncodeProgCtrlEn(request, mask, value);
    const int status = Exchange(*this, CMD_PROG_CTRL_EN, request, length, reply);
    // Must run before the log line, which prints the message_ it leaves.
    ReplyText(reply.data(), 0, message);
    // Cmd_ProgCtrlEn %d 执行完成 返回值 %d  执行信息：\r\n%s  (the mask as signed decimal)
    WriteLog(2,
             "Cmd_ProgCtrlEn %d \xd6\xb4\xd0\xd0\xcd\xea\xb3\xc9 \xb7\xb5\xbb\xd8\xd6\xb5 %d  "
             "\xd6\xb4\xd0\xd0\xd0\xc5\xcf\xa2\xa3\xba\r\n%s",
             static_cast<int>(mask), status, message_);
    return status;
}

int CProgClient::Cmd_ReadStatus(unsigned char *regs, int count, char **message) {
    if (regs == nullptr) {
        return Refuse(*this, "Cmd_ReadStatus: no register buffer given; nothing was sent", message);
    }
    // count becomes the memcpy size below: a negative one would turn into a huge size_t, and one
    // above 4096 would read past the reply area. 0 is let through: the request goes out and no
    // register is copied.
    if (count < 0 || count > kMaxStatusCount) {
        return Refuse(*this, "Cmd_ReadStatus: count must be 0..4096; nothing was sent", message);
    }
    RequestArea request{};
    ReplyArea reply;
    const std::size_t length = vardex::protocol::EncodeReadStatus(request, count);
    const int status = Exchange(*this, CMD_READ_STATUS, request, length, reply);
    // A successful read hands back the registers and an empty message.
    std::memset(message_, 0, sizeof message_);
    // The status decides what the payload means: message text on failure, register bytes on
    // success. A failed read leaves regs as it was.
    if (status != 0) {
        ReplyText(reply.data(), 0, message);
    } else if (count != 0) {
        std::memcpy(regs, reply.data(), static_cast<std::size_t>(count));
    }
    // The success path skips ReplyText, so the caller's pointer is set here for both outcomes.
    if (message != nullptr) *message = message_;
    // Cmd_ReadStatus执行完成 返回值 %d :reg:0x%x,0x%x ,执行信息：\r\n%s
    WriteLog(2,
             "Cmd_ReadStatus\xd6\xb4\xd0\xd0\xcd\xea\xb3\xc9 \xb7\xb5\xbb\xd8\xd6\xb5 %d "
             ":reg:0x%x,0x%x ,\xd6\xb4\xd0\xd0\xd0\xc5\xcf\xa2\xa3\xba\r\n%s",
             status, unsigned{regs[0]}, unsigned{regs[1]}, message_);
    return status;
}

// regs must hold at least two bytes: regs[0] and regs[1] are read for the request and the log
// whatever count is.
int CProgClient::Cmd_WriteStatus(unsigned char *regs, int count, char **message) {
    if (regs == nullptr) {
        return Refuse(*this, "Cmd_WriteStatus: no register buffer given; nothing was sent",
                      message);
    }
    RequestArea request{};
    ReplyArea reply;
    const std::size_t length =
        vardex::protocol::EncodeWriteStatus(request, count, regs[0], regs[1]);
    const int status = Exchange(*this, CMD_WRITE_STATUS, request, length, reply);
    ReplyText(reply.data(), 0, message);
    // Cmd_WriteStatus执行完成 返回值 %d :reg:0x%x,0x%x ,执行信息：\r\n%s
    WriteLog(2,
             "Cmd_WriteStatus\xd6\xb4\xd0\xd0\xcd\xea\xb3\xc9 \xb7\xb5\xbb\xd8\xd6\xb5 %d "
             ":reg:0x%x,0x%x ,\xd6\xb4\xd0\xd0\xd0\xc5\xcf\xa2\xa3\xba\r\n%s",
             status, unsigned{regs[0]}, unsigned{regs[1]}, message_);
    return status;
}
