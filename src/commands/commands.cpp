// Every single-frame command: its row (request, reply handling, log line) and
// the checks it makes before anything is sent.
#include "commands/commands.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "commands/command_runner.h"
#include "commands/gpio_state_json.h"
#include "commands/remote_name.h"
#include "protocol/file_requests.h"
#include "protocol/requests.h"
#include "runtime/log.h"

namespace vardex::commands {

namespace {

using protocol::RequestArea;
using session::Reply;

// Both JSON answers carry four bytes the client does not read before their text.
constexpr std::size_t kAnswerTextOffset = 4;
// A status read brings at most one reply payload.
constexpr int kMaxStatusCount = static_cast<int>(protocol::kReplyAreaSize);

// The GBK bytes are escaped, so the log text does not depend on the encoding of this source file.
constexpr const char *kHigh = "\xb8\xdf";  // 高
constexpr const char *kLow = "\xb5\xcd";   // 低

// A successful read hands back the registers and an empty message; a refusal
// its text. A success that brings fewer register bytes than asked answers
// nothing: 65535, the registers untouched, the message says how many came.
int TakeStatusRegisters(Session &session, const Reply &reply, const CommandArgs &args, char **message) {
    // Cleared up front because the successful path below writes no text; without this the message
    // of an earlier step could remain.
    session.ClearMessage();
    int result = reply.status;
    if (reply.status != 0) {
        // A refusal goes through the ordinary reply-text step, and the registers keep what the
        // caller had in them.
        session.ReplyText(reply, 0, message);
    } else if (args.count != 0) {
        // ReadStatusRegisters has already limited count to 0..4096, so the cast cannot turn a
        // negative number into a huge size. A count of 0 skips this branch and succeeds with
        // nothing copied.
        const std::size_t wanted = static_cast<std::size_t>(args.count);
        // With 3 asked and 2 come, the result is 65535 and no byte is copied. Bytes beyond the
        // number asked are ignored.
        if (reply.payload_size < wanted) {
            session.SetMessage(("status read: " + std::to_string(wanted) + " register bytes asked, " +
                                std::to_string(reply.payload_size) + " came")
                                   .c_str());
            result = kExchangeFailed;
        } else {
            std::memcpy(args.registers, reply.payload, wanted);
        }
    }
    // Placed after all the branches, so the caller's pointer is set on success, on refusal and on
    // a short reply alike.
    session.PointAtMessage(message);
    return result;
}

// The key for finding a row in kCommands. A new value needs a row of its own there, or Run gives
// back an empty Reply.
enum class Command {
    DriveGpioPin,
    SwitchControlOutputs,
    ReadStatusRegisters,
    WriteStatusRegisters,
    EraseChip,
    EraseRange,
    ProgramWholeImage,
    ProgramRange,
    ReadFlashToRemoteFile,
    ReadRangeToRemoteFile,
    VerifyAgainstRemoteFile,
    VerifySampleWindows,
    CreateRemoteFile,
    SendConfiguration,
    ReadGpioStates,
};

// Keeping the key beside the row means that lookup does not depend on position, so rows can be
// moved freely.
struct Row {
    Command command;
    CommandRow row;
};

// The log formats mix ASCII and GBK-coded words; each is given in plain text above its row.
const Row kCommands[] = {
    // Cmd_GPIO 控制PIN %d 设置状态为 %s 执行完成  (高 for a nonzero status word, else 低)
    {Command::DriveGpioPin,
     {"Cmd_GPIO", [](RequestArea &out, const CommandArgs &a) { return protocol::EncodeGpio(out, a.pin, a.state); }, 0,
      nullptr,
      [](const CommandArgs &a, int status, const char *) {
          // The level logged comes from the reply's status, not from the state that was sent. When
          // editing these texts, remember that a \x escape swallows any hex digits after it: PIN
          // can follow one directly, a word starting with A to F cannot.
          WriteLog(2,
                   "Cmd_GPIO \xbf\xd8\xd6\xc6PIN %d \xc9\xe8\xd6\xc3\xd7\xb4\xcc\xac\xce\xaa %s "
                   "\xd6\xb4\xd0\xd0\xcd\xea\xb3\xc9",
                   a.pin, status != 0 ? kHigh : kLow);
      }}},
    // Cmd_ProgCtrlEn %d 执行完成 返回值 %d  执行信息：\r\n%s  (the mask as signed decimal)
    {Command::SwitchControlOutputs,
     {"Cmd_ProgCtrlEn",
      [](RequestArea &out, const CommandArgs &a) { return protocol::EncodeProgCtrlEn(out, a.mask, a.value); }, 0,
      nullptr,
      [](const CommandArgs &a, int status, const char *message) {
          // The cast matches %d, so a mask of 0xffffffff is logged as -1.
          WriteLog(2,
                   "Cmd_ProgCtrlEn %d \xd6\xb4\xd0\xd0\xcd\xea\xb3\xc9 \xb7\xb5\xbb\xd8\xd6\xb5 %d  "
                   "\xd6\xb4\xd0\xd0\xd0\xc5\xcf\xa2\xa3\xba\r\n%s",
                   static_cast<int>(a.mask), status, message);
      }}},
    // Cmd_ReadStatus执行完成 返回值 %d :reg:0x%x,0x%x ,执行信息：\r\n%s
    {Command::ReadStatusRegisters,
     {"Cmd_ReadStatus", [](RequestArea &out, const CommandArgs &a) { return protocol::EncodeReadStatus(out, a.count); },
      0, TakeStatusRegisters,
      [](const CommandArgs &a, int status, const char *message) {
          // Both registers are printed whatever count was, so the buffer must hold two bytes even
          // for a count of 0 or 1. After a refusal or a short reply they show what the caller's
          // buffer held before.
          WriteLog(2,
                   "Cmd_ReadStatus\xd6\xb4\xd0\xd0\xcd\xea\xb3\xc9 \xb7\xb5\xbb\xd8\xd6\xb5 %d "
                   ":reg:0x%x,0x%x ,\xd6\xb4\xd0\xd0\xd0\xc5\xcf\xa2\xa3\xba\r\n%s",
                   status, unsigned{a.registers[0]}, unsigned{a.registers[1]}, message);
      }}},
    // Cmd_WriteStatus执行完成 返回值 %d :reg:0x%x,0x%x ,执行信息：\r\n%s
    {Command::WriteStatusRegisters,
     {"Cmd_WriteStatus",
      [](RequestArea &out, const CommandArgs &a) {
          // Two register bytes are handed to the encoder whatever count says; count travels beside
          // them as a number of its own.
          return protocol::EncodeWriteStatus(out, a.count, a.registers[0], a.registers[1]);
      },
      0, nullptr,
      [](const CommandArgs &a, int status, const char *message) {
          // The registers shown are the caller's bytes that were sent, not values read back.
          WriteLog(2,
                   "Cmd_WriteStatus\xd6\xb4\xd0\xd0\xcd\xea\xb3\xc9 \xb7\xb5\xbb\xd8\xd6\xb5 %d "
                   ":reg:0x%x,0x%x ,\xd6\xb4\xd0\xd0\xd0\xc5\xcf\xa2\xa3\xba\r\n%s",
                   status, unsigned{a.registers[0]}, unsigned{a.registers[1]}, message);
      }}},
    {Command::EraseChip,
     {"EraseAll", [](RequestArea &out, const CommandArgs &) { return protocol::EncodeEraseAll(out); }, 0, nullptr,
      nullptr}},
    // FlashErase 执行完成 StartAddr=0x%x ,len=0x%x ,返回值 %d , 执行信息：\r\n %s
    {Command::EraseRange,
     {"FlashErase",
      [](RequestArea &out, const CommandArgs &a) { return protocol::EncodeEraseRange(out, a.start, a.length); }, 0,
      nullptr,
      [](const CommandArgs &a, int status, const char *message) {
          // The casts match %x, so a negative start such as -1 is logged as 0xffffffff.
          WriteLog(2,
                   "FlashErase \xd6\xb4\xd0\xd0\xcd\xea\xb3\xc9 StartAddr=0x%x ,len=0x%x ,"
                   "\xb7\xb5\xbb\xd8\xd6\xb5 %d , \xd6\xb4\xd0\xd0\xd0\xc5\xcf\xa2\xa3\xba\r\n %s",
                   static_cast<unsigned>(a.start), static_cast<unsigned>(a.length), status, message);
      }}},
    {Command::ProgramWholeImage,
     {"WriteAll", [](RequestArea &out, const CommandArgs &) { return protocol::EncodeWriteAll(out); }, 0, nullptr,
      nullptr}},
    // Cmd_Write startAddr=0x%x len=0x%x  执行完成 返回值 %d ,执行信息：\r\n%s
    {Command::ProgramRange,
     {"Cmd_Write",
      [](RequestArea &out, const CommandArgs &a) { return protocol::EncodeWriteRange(out, a.start, a.length); }, 0,
      nullptr,
      [](const CommandArgs &a, int status, const char *message) {
          // The second of two lines for this command: ProgramRange logs the range before it sends,
          // and this one adds the outcome.
          WriteLog(2,
                   "Cmd_Write startAddr=0x%x len=0x%x  \xd6\xb4\xd0\xd0\xcd\xea\xb3\xc9 "
                   "\xb7\xb5\xbb\xd8\xd6\xb5 %d ,\xd6\xb4\xd0\xd0\xd0\xc5\xcf\xa2\xa3\xba\r\n%s",
                   static_cast<unsigned>(a.start), static_cast<unsigned>(a.length), status, message);
      }}},
    {Command::ReadFlashToRemoteFile,
     {"ReadAll", [](RequestArea &out, const CommandArgs &a) { return protocol::EncodeReadAll(out, a.name); }, 0,
      nullptr, nullptr}},
    // Cmd_Read %s startAddr=0x%x len=0x%x  执行完成 返回值 %d ,执行信息：\r\n%s
    {Command::ReadRangeToRemoteFile,
     {"Cmd_Read",
      [](RequestArea &out, const CommandArgs &a) { return protocol::EncodeReadRange(out, a.name, a.start, a.length); },
      0, nullptr,
      [](const CommandArgs &a, int status, const char *message) {
          // A string_view need not end in a NUL, which %s requires, so the name is copied into a
          // string that lives until the line is written.
          const std::string name(a.name);
          WriteLog(2,
                   "Cmd_Read %s startAddr=0x%x len=0x%x  \xd6\xb4\xd0\xd0\xcd\xea\xb3\xc9 "
                   "\xb7\xb5\xbb\xd8\xd6\xb5 %d ,\xd6\xb4\xd0\xd0\xd0\xc5\xcf\xa2\xa3\xba\r\n%s",
                   name.c_str(), static_cast<unsigned>(a.start), static_cast<unsigned>(a.length), status, message);
      }}},
    {Command::VerifyAgainstRemoteFile,
     {"Cmd_Verify", [](RequestArea &out, const CommandArgs &a) { return protocol::EncodeVerify(out, a.name); }, 0,
      nullptr, nullptr}},
    {Command::VerifySampleWindows,
     {"Cmd_Verify2",
      [](RequestArea &out, const CommandArgs &a) {
          // The name goes last here, while EncodeReadRange takes it before the numbers.
          return protocol::EncodeVerifyWindows(out, a.start, a.length, a.windows, a.name);
      },
      0, nullptr, nullptr}},
    // CProgClient::Cmd_CreateFile %s 发送完成 返回值 %d 返回信息%s
    {Command::CreateRemoteFile,
     {"Cmd_CreateFile",
      [](RequestArea &out, const CommandArgs &a) { return protocol::EncodeCreateFile(out, a.start, a.length, a.name); },
      0, nullptr,
      [](const CommandArgs &a, int status, const char *message) {
          // Copied for the same reason as in the Cmd_Read row: %s needs a terminated string.
          const std::string name(a.name);
          WriteLog(2,
                   "CProgClient::Cmd_CreateFile %s \xb7\xa2\xcb\xcd\xcd\xea\xb3\xc9 "
                   "\xb7\xb5\xbb\xd8\xd6\xb5 %d \xb7\xb5\xbb\xd8\xd0\xc5\xcf\xa2%s",
                   name.c_str(), status, message);
      }}},
    {Command::SendConfiguration,
     {"SendConfigJson", [](RequestArea &out, const CommandArgs &a) { return protocol::EncodeConfigJson(out, a.name); },
      kAnswerTextOffset, nullptr, nullptr}},
    {Command::ReadGpioStates,
     {"Cmd_GPIOState", [](RequestArea &out, const CommandArgs &) { return protocol::EncodeGpioState(out); },
      kAnswerTextOffset, nullptr, nullptr}},
};

// Finds the row by its key and runs it. The Reply returned may point into the session, so use its
// payload before the next exchange.
Reply Run(Session &session, Command command, const CommandArgs &args, char **message) {
    for (const Row &entry : kCommands)
        if (entry.command == command) return RunCommand(session, entry.row, args, message);
    return Reply{};  // every command has a row
}

// The commands that name a remote file share this: the name, then the row.
int RunNamed(Session &session, Command command, const char *path, CommandArgs args, char **message) {
    // args.name is only a view, so the string behind it must be a local that outlives Run. args is
    // taken by value, which lets the name be added without changing the caller's copy.
    std::string name;
    // A name that is not accepted ends the call before Run, so nothing is exchanged.
    if (!TakeRemoteName(session, path, &name, message)) return kRefused;
    args.name = name;
    return Run(session, command, args, message).status;
}

}  // namespace

// The result tells only whether the command was attempted: kRefused for a null state, else 0. The
// programmer's answer is in *state.
int DriveGpioPin(Session &session, int pin, int *state, char **message) {
    if (state == nullptr) return session.Refuse("Cmd_GPIO: no state variable given; nothing was sent", message);
    CommandArgs args;
    args.pin = pin;
    // Must be read before the call, because *state is overwritten with the status word: a 1 sent
    // and answered with status 0 leaves 0 there.
    args.state = *state;
    // The state variable hands the status word back in place of the state sent.
    *state = Run(session, Command::DriveGpioPin, args, message).status;
    return 0;
}

// mask and value go to the encoder as given; no range is checked here.
int SwitchControlOutputs(Session &session, unsigned int mask, float value, char **message) {
    CommandArgs args;
    args.mask = mask;
    args.value = value;
    return Run(session, Command::SwitchControlOutputs, args, message).status;
}

int ReadStatusRegisters(Session &session, unsigned char *regs, int count, char **message) {
    // Checked even for a count of 0, because the row's log line reads the first two registers in
    // any case.
    if (regs == nullptr) return session.Refuse("Cmd_ReadStatus: no register buffer given; nothing was sent", message);
    // The upper bound is what one reply payload can carry. The message spells the limit out as a
    // literal, so change it together with kMaxStatusCount.
    if (count < 0 || count > kMaxStatusCount)
        return session.Refuse("Cmd_ReadStatus: count must be 0..4096; nothing was sent", message);
    CommandArgs args;
    args.count = count;
    args.registers = regs;
    return Run(session, Command::ReadStatusRegisters, args, message).status;
}

// regs must point to at least two bytes whatever count is, since the encoder and the log line both
// read regs[0] and regs[1]. count is passed on without a range check.
int WriteStatusRegisters(Session &session, unsigned char *regs, int count, char **message) {
    if (regs == nullptr) return session.Refuse("Cmd_WriteStatus: no register buffer given; nothing was sent", message);
    CommandArgs args;
    args.count = count;
    args.registers = regs;
    return Run(session, Command::WriteStatusRegisters, args, message).status;
}

// The empty braces stand for default arguments, which this row's encoder does not look at.
int EraseChip(Session &session, char **message) { return Run(session, Command::EraseChip, {}, message).status; }

// start and length are passed on as given; this layer checks neither alignment nor range.
int EraseRange(Session &session, int start, int length, char **message) {
    CommandArgs args;
    args.start = start;
    args.length = length;
    return Run(session, Command::EraseRange, args, message).status;
}

// Like EraseChip, it sends a request without arguments, so the range and the file cannot be chosen
// here.
int ProgramWholeImage(Session &session, char **message) {
    return Run(session, Command::ProgramWholeImage, {}, message).status;
}

int ProgramRange(Session &session, int start, int length, char **message) {
    // Written before the exchange, so the log shows the range even if no outcome line follows.
    WriteLog(2, "Cmd_Write startAddr=0x%x len=0x%x", static_cast<unsigned>(start), static_cast<unsigned>(length));
    CommandArgs args;
    args.start = start;
    args.length = length;
    return Run(session, Command::ProgramRange, args, message).status;
}

// path goes through TakeRemoteName, and the name that comes out of it is what the request carries.
int ReadFlashToRemoteFile(Session &session, const char *path, char **message) {
    return RunNamed(session, Command::ReadFlashToRemoteFile, path, {}, message);
}

// start and length are set here, and RunNamed adds the name to its own copy of args.
int ReadRangeToRemoteFile(Session &session, const char *path, int start, int length, char **message) {
    CommandArgs args;
    args.start = start;
    args.length = length;
    return RunNamed(session, Command::ReadRangeToRemoteFile, path, args, message);
}

int VerifyAgainstRemoteFile(Session &session, const char *path, char **message) {
    return RunNamed(session, Command::VerifyAgainstRemoteFile, path, {}, message);
}

// Takes a finished remote name and goes straight to Run, without the TakeRemoteName step of the
// commands that are given a path. The caller's string outlives the call, so the view in args stays
// valid.
int VerifySampleWindows(Session &session, const std::string &name, int start, int length, int windows, char **message) {
    CommandArgs args;
    args.start = start;
    args.length = length;
    args.windows = windows;
    args.name = name;
    return Run(session, Command::VerifySampleWindows, args, message).status;
}

// start and length travel in the create request along with the name, and a refused name keeps all
// three from being sent.
int CreateRemoteFile(Session &session, const char *path, int start, int length, char **message) {
    CommandArgs args;
    args.start = start;
    args.length = length;
    return RunNamed(session, Command::CreateRemoteFile, path, args, message);
}

// Any outcome except a refusal becomes 0, so a status of 65535 is also returned as 0. A caller
// that needs to know how the programmer answered must use SendConfigurationForStatus.
int SendConfiguration(Session &session, char *text, char **message) {
    const int result = SendConfigurationForStatus(session, text, message);
    return result == kRefused ? kRefused : 0;  // the status word is not used
}

// The same command with the status word kept; SendConfiguration is a thin layer over it.
int SendConfigurationForStatus(Session &session, const char *text, char **message) {
    if (text == nullptr) return session.Refuse("SendConfigJson: no text given; nothing was sent", message);
    CommandArgs args;
    // The length leaves out the NUL, so the limit below counts text bytes alone: 4084 pass and
    // 4085 are refused.
    args.name = std::string_view(text, std::strlen(text));
    if (args.name.size() > kConfigTextMax)
        return session.Refuse("SendConfigJson: text longer than 4084 bytes; nothing was sent", message);
    return Run(session, Command::SendConfiguration, args, message).status;
}

// Returns 0 whatever came back, so a failure can be seen in the message but not in the result.
// ReadGpioStateObject is the variant that reports it.
int ReadGpioStates(Session &session, std::map<std::string, int> &states, char **message) {
    Run(session, Command::ReadGpioStates, {}, message);  // the status word is not used
    // The message text is parsed, as the caller sees it.
    parseJsonFromString(session.message_buffer(), states);
    return 0;
}

// The strict reading of the same command: kExchangeFailed when no reply frame came, a refusal with
// the parser's reason when the text is not accepted, else 0. The status word itself is not
// examined.
int ReadGpioStateObject(Session &session, std::map<std::string, int> *states, char **message) {
    const Reply reply = Run(session, Command::ReadGpioStates, {}, message);
    // Leaves before parsing, so the message stays as the exchange left it and is not replaced by a
    // parser complaint about text that did not arrive.
    if (reply.frame_length == 0) return kExchangeFailed;
    std::string why;
    if (ParseGpioStateObject(session.message_buffer(), states, &why)) return 0;
    // why is filled by the parser, and the refusal replaces the answer text in the message.
    return session.Refuse("GPIO state answer refused: " + why, message);
}

}  // namespace vardex::commands
