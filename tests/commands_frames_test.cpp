// The single-frame commands against the scripted programmer: the exact request
// frames, results, messages and log lines.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "api/guard.h"
#include "api/prog_client.h"
#include "commands/commands.h"
#include "protocol/frame.h"
#include "runtime/log.h"
#include "session/results.h"
#include "support/capture.h"
#include "support/scripted_programmer.h"
#include "support/transfer_helpers.h"
#include "vardex.h"

namespace {

using vardex::test::CloseConnection;
using vardex::test::Hex;
using vardex::test::LogLine;
using vardex::test::Reply;
using vardex::test::ReplyWithText;
using vardex::test::ScriptedProgrammer;
using vardex::test::ScriptStep;

// The module's day files and their sizes when made. Lines that earlier runs left
// in the same directory must not stand in for the lines a test looks for.
class LogMark {
public:
    // Flushes before measuring, because lines still waiting in the logger would otherwise be
    // written after the sizes were taken and pass for new text. The mark must therefore be made
    // before the calls whose lines a test wants.
    LogMark() {
        vardex::runtime::FlushLog();
        // The overload with an error code does not throw: if there is no log directory yet, the
        // loop simply runs zero times, the map stays empty and every day file found later counts
        // as wholly new.
        std::error_code error;
        for (const auto &entry : std::filesystem::directory_iterator("log", error))
            if (IsDayFile(entry.path())) sizes_[entry.path()] = entry.file_size(error);
    }

    // What the logger has appended to its day files since.
    std::string NewText() const {
        // Flushes again so that lines logged just before the call are on disk when the files are
        // read. The recorded sizes are not moved forward, so a second call returns the earlier
        // lines too.
        vardex::runtime::FlushLog();
        std::string all;
        std::error_code error;
        // The directory is listed afresh, so a day file made since the mark, for instance when a
        // test runs past midnight, is read as well. Directory order is unspecified, so the joined
        // text suits a search for single lines, not a check of order across files.
        for (const auto &entry : std::filesystem::directory_iterator("log", error)) {
            if (!IsDayFile(entry.path())) continue;
            const auto known = sizes_.find(entry.path());
            // Binary mode keeps file positions equal to byte counts and leaves "\r\n" as it was
            // written; in text mode the recorded size might not be a valid place to seek to.
            std::ifstream in(entry.path(), std::ios::binary);
            // Skips what was there at the mark: a file of 500 bytes then and 620 now gives its
            // last 120 bytes. A file the map does not know is read from its start.
            in.seekg(known == sizes_.end() ? 0 : static_cast<std::streamoff>(known->second));
            std::ostringstream text;
            text << in.rdbuf();
            all += text.str();
        }
        return all;
    }

private:
    // Searching backwards from position 0 can match only at the start of the name, so this is a
    // prefix test. Other files in the directory are left out of both the sizes and the text.
    static bool IsDayFile(const std::filesystem::path &path) {
        return path.filename().string().rfind("vardex", 0) == 0;
    }
    // Size in bytes of each day file at construction, by path as the directory iterator spells it;
    // both loops walk the same relative "log", so the keys agree.
    std::map<std::filesystem::path, std::uintmax_t> sizes_;
};

// Expected text for payloads too long to write out, such as 4084 spaces. It relies on the
// library's own MakeFrame, so the layout itself is checked by the cases whose bytes are spelt in
// full.
std::string FrameHex(CMD command, const std::string &payload) {
    return Hex(vardex::protocol::MakeFrame(command, 0, {payload.begin(), payload.end()}));
}

// Gives each test a fresh programmer and an open handle. A test either pushes answers, used one
// for each request in order, or relies on the responder set here, then checks the frames received,
// the message and the new log text.
class ScriptedDevice : public testing::Test {
protected:
    void SetUp() override {
        // Unscripted, it answers 0; a status read with as many register bytes as asked.
        programmer_.SetResponder([](const std::vector<std::uint8_t> &request) {
            // A status read is known by its length and command: 12 bytes of framing plus a 4-byte
            // count make 16, with the command at offset 4. Everything else gets a bare status 0.
            if (request.size() != 16 || vardex::protocol::GetBe16(request.data() + 4) != CMD_READ_STATUS)
                return Reply(0);
            // The count is big-endian at offset 8, right after the header: 00 00 00 02 asks for
            // two registers and gets two zero bytes. An answer shorter than the count would make
            // the read fail, so a bare status 0 would not do here.
            const std::uint32_t count = vardex::protocol::GetBe32(request.data() + 8);
            // The cap keeps a wrong count, for example a negative one seen as a huge unsigned
            // number, from allocating gigabytes in the test.
            return Reply(0, std::vector<std::uint8_t>(count <= 4096 ? count : 0, 0x00));
        });
        // A failed ASSERT here makes the framework skip the test body, so no test runs with a
        // handle that was not opened.
        ASSERT_EQ(OpenDevice(&handle_, programmer_.address().c_str()), 0);
    }
    // Runs before the members are destroyed, so the connection is closed while the programmer is
    // still there to be disconnected from.
    void TearDown() override { CloseDevice(&handle_); }

    // The log lines written since this test began.
    std::string LogText() const { return log_mark_.NewText(); }

    // Requests as spaced hex, in order of arrival. Opening the device adds none, which is why a
    // refused call can be checked against an empty list.
    std::vector<std::string> SentFrames() const { return programmer_.requests_hex(); }

    // Declared first and so constructed first: the mark is set before the programmer starts and
    // the device is opened, and whatever those steps log counts as new text.
    LogMark log_mark_;
    ScriptedProgrammer programmer_;
    CProgClient *handle_ = nullptr;
    // Starts null so that a test can tell whether the call set it.
    char *message_ = nullptr;
};

// ---- whole request frames ------------------------------------------------------

using Call = std::function<int(CProgClient *, char **)>;

// One call and everything it must put on the wire. An empty frame list states that nothing may be
// sent, which is how the refusals are told from calls that fail later.
struct FrameCase {
    // Also becomes the test's name suffix, so it must be unique within its suite and hold only
    // letters, digits and underscores.
    const char *name;
    Call call;
    std::vector<std::string> frames;  // the requests, in order
    int result;
};

// Without this the framework would print the raw bytes of the struct in its reports. It is found
// by argument lookup, so it has to stay in the same namespace as the type.
void PrintTo(const FrameCase &c, std::ostream *os) { *os << c.name; }

class CommandFrames : public ScriptedDevice, public testing::WithParamInterface<FrameCase> {};

// Compares the complete list, so an extra, missing or reordered frame fails as surely as a wrong
// byte.
TEST_P(CommandFrames, SendsExactlyTheseFrames) {
    const FrameCase &c = GetParam();
    EXPECT_EQ(c.call(handle_, &message_), c.result);
    EXPECT_EQ(SentFrames(), c.frames);
    // The message pointer must be set on every path, refusals included. On success the text may be
    // empty; only a refusal has to carry some.
    ASSERT_NE(message_, nullptr);
    if (c.result == vardex::kRefused) {
        EXPECT_STRNE(message_, "") << "a refusal says why";
    }
}

// The state goes in by pointer because Cmd_GPIO writes the programmer's status back through it.
// Here that lands in the parameter's own copy and is dropped; GpioStateVariable checks the value.
int Gpio(CProgClient *h, char **m, int pin, int state) { return Cmd_GPIO(h, pin, 0, &state, m); }

// The array always has both bytes, whatever the count: the call sends two even for a count of 1,
// so a shorter buffer would be read past its end.
int WriteStatus(CProgClient *h, char **m, int count, unsigned char b0, unsigned char b1) {
    unsigned char regs[2] = {b0, b1};
    return Cmd_WriteStatus(h, regs, count, m);
}

// Eight bytes cover the counts that get an answer here, 0 and 2. The counts -1 and 4097 are
// refused before anything is copied; a new case with an accepted count above 8 needs a larger
// array.
int ReadStatus(CProgClient *h, char **m, int count) {
    unsigned char regs[8] = {};
    return Cmd_ReadStatus(h, regs, count, m);
}

// Takes the text by value because SendConfigJson wants a writable char pointer. Only the pointer
// is passed, so the text ends at its first zero byte.
int Config(CProgClient *h, char **m, std::string text) { return SendConfigJson(h, text.data(), m); }

// The longest file name a request accepts: 259 characters pass and 260 are refused.
const std::string kName259(259, 'n');
// The payload is pin, 01, state, so the sequence reads: pin 25 to 0, pin 24 to 0, pin 5 to 0, pin
// 24 to 1, pin 5 to 1. The third frame has state 0 only because the programmer answered step one
// with status 0.
const std::string kReset[] = {
    "FF FF 00 0F 00 05 00 00 19 01 00 00 00 5A A5", "FF FF 00 0F 00 05 00 00 18 01 00 00 00 5A A5",
    "FF FF 00 0F 00 05 00 00 05 01 00 00 00 5A A5", "FF FF 00 0F 00 05 00 00 18 01 01 00 00 5A A5",
    "FF FF 00 0F 00 05 00 00 05 01 01 00 00 5A A5"};

INSTANTIATE_TEST_SUITE_P(
    DeviceControl, CommandFrames,
    testing::Values(FrameCase{"GpioPin5State1",
                              [](auto h, auto m) { return Gpio(h, m, 5, 1); },
                              {"FF FF 00 0F 00 05 00 00 05 01 01 00 00 5A A5"},
                              0},
                    FrameCase{"GpioPinAndStateCutTo8Bits",
                              [](auto h, auto m) { return Gpio(h, m, 261, 256); },
                              {"FF FF 00 0F 00 05 00 00 05 01 00 00 00 5A A5"},
                              0},
                    FrameCase{"GpioWithoutStateVariableIsRefused",
                              [](auto h, auto m) { return Cmd_GPIO(h, 5, 0, nullptr, m); },
                              {},
                              vardex::kRefused},
                    FrameCase{"ResetSequence",
                              [](auto h, auto m) { return Cmd_Reset(h, 0, m); },
                              {kReset[0], kReset[1], kReset[2], kReset[3], kReset[4]},
                              0},
                    FrameCase{"ResetNegativeDelayWaitsNothing",
                              [](auto h, auto m) { return Cmd_Reset(h, -1, m); },
                              {kReset[0], kReset[1], kReset[2], kReset[3], kReset[4]},
                              0},
                    FrameCase{"ProgCtrlEnMask3Value1",
                              [](auto h, auto m) { return Cmd_ProgCtrlEn(h, 3, 1.0f, m); },
                              {"FF FF 00 14 00 0D 00 00 00 00 00 03 3F 80 00 00 00 00 5A A5"},
                              0},
                    FrameCase{
                        "ProgCtrlEnHighMaskNegativeValue",
                        [](auto h, auto m) { return Cmd_ProgCtrlEn(h, 0x80000000u, -1.0f, m); },
                        {"FF FF 00 14 00 0D 00 00 80 00 00 00 BF 80 00 00 00 00 5A A5"},
                        0},
                    FrameCase{"ReadStatusCount2",
                              [](auto h, auto m) { return ReadStatus(h, m, 2); },
                              {"FF FF 00 10 00 0B 00 00 00 00 00 02 00 00 5A A5"},
                              0},
                    FrameCase{"ReadStatusCount0",
                              [](auto h, auto m) { return ReadStatus(h, m, 0); },
                              {"FF FF 00 10 00 0B 00 00 00 00 00 00 00 00 5A A5"},
                              0},
                    FrameCase{"ReadStatusNegativeCountIsRefused",
                              [](auto h, auto m) { return ReadStatus(h, m, -1); },
                              {},
                              vardex::kRefused},
                    FrameCase{"ReadStatusCountAbove4096IsRefused",
                              [](auto h, auto m) { return ReadStatus(h, m, 4097); },
                              {},
                              vardex::kRefused},
                    FrameCase{"ReadStatusWithoutBufferIsRefused",
                              [](auto h, auto m) { return Cmd_ReadStatus(h, nullptr, 2, m); },
                              {},
                              vardex::kRefused},
                    FrameCase{"WriteStatusCount2",
                              [](auto h, auto m) { return WriteStatus(h, m, 2, 0x00, 0x02); },
                              {"FF FF 00 12 00 0C 00 00 00 00 00 02 00 02 00 00 5A A5"},
                              0},
                    FrameCase{"WriteStatusCount1StillSendsTwoBytes",
                              [](auto h, auto m) { return WriteStatus(h, m, 1, 0xAB, 0xCD); },
                              {"FF FF 00 12 00 0C 00 00 00 00 00 01 AB CD 00 00 5A A5"},
                              0},
                    FrameCase{"WriteStatusWithoutBufferIsRefused",
                              [](auto h, auto m) { return Cmd_WriteStatus(h, nullptr, 2, m); },
                              {},
                              vardex::kRefused}),
    [](const auto &info) { return std::string(info.param.name); });

// The byte order differs by command: erase sends start and length big-endian, so 0x12345678 is 12
// 34 56 78, while write and read send them little-endian, as 78 56 34 12. An erase length of -1
// goes out unchanged as FF FF FF FF. The whole-flash forms use the same command numbers with the
// range left out.
INSTANTIATE_TEST_SUITE_P(
    FlashRange, CommandFrames,
    testing::Values(
        FrameCase{
            "EraseAll", [](auto h, auto m) { return FlashErase(h, m); }, {"FF FF 00 0C 00 01 00 00 00 00 5A A5"}, 0},
        FrameCase{"EraseRange",
                  [](auto h, auto m) { return FlashErase2(h, 0x10000, 0x1000, 0, m); },
                  {"FF FF 00 14 00 01 00 00 00 01 00 00 00 00 10 00 00 00 5A A5"},
                  0},
        FrameCase{"EraseRangeIgnoresThirdInteger",
                  [](auto h, auto m) { return FlashErase2(h, 0x10000, 0x1000, -77, m); },
                  {"FF FF 00 14 00 01 00 00 00 01 00 00 00 00 10 00 00 00 5A A5"},
                  0},
        FrameCase{"EraseStartIsBigEndian",
                  [](auto h, auto m) { return FlashErase2(h, 0x12345678, -1, 0, m); },
                  {"FF FF 00 14 00 01 00 00 12 34 56 78 FF FF FF FF 00 00 5A A5"},
                  0},
        FrameCase{"WriteAll",
                  [](auto h, auto m) { return vardex::commands::ProgramWholeImage(h->session(), m); },
                  {"FF FF 00 0C 00 02 00 00 00 00 5A A5"},
                  0},
        FrameCase{"WriteRange",
                  [](auto h, auto m) { return vardex::commands::ProgramRange(h->session(), 0x10000, 0x1000, m); },
                  {"FF FF 00 14 00 02 00 00 00 00 01 00 00 10 00 00 00 00 5A A5"},
                  0},
        FrameCase{"WriteStartIsLittleEndian",
                  [](auto h, auto m) { return vardex::commands::ProgramRange(h->session(), 0x12345678, 0x1000, m); },
                  {"FF FF 00 14 00 02 00 00 78 56 34 12 00 10 00 00 00 00 5A A5"},
                  0},
        FrameCase{"ReadRange",
                  [](auto h, auto m) {
                      // The payload is the name, two zero bytes, then start and length: 5 + 2 + 4
                      // + 4 = 15 bytes, and with 12 of framing 27, the 00 1B in the header.
                      return vardex::commands::ReadRangeToRemoteFile(h->session(), "a.bin", 0x10000, 0x1000, m);
                  },
                  {"FF FF 00 1B 00 03 00 00 61 2E 62 69 6E 00 00 00 00 01 00 00 10 00 00 00 00 5A A5"},
                  0},
        FrameCase{"ReadStartIsLittleEndian",
                  [](auto h, auto m) {
                      // All four bytes of the start differ, so a wrong byte order cannot go
                      // unnoticed as it might with a start of zero.
                      return vardex::commands::ReadRangeToRemoteFile(h->session(), "a.bin", 0x12345678, 0x1000, m);
                  },
                  {"FF FF 00 1B 00 03 00 00 61 2E 62 69 6E 00 00 78 56 34 12 00 10 00 00 00 00 5A A5"},
                  0},
        FrameCase{"ReadRangeSendsOnlyNameOfDrivePath",
                  [](auto h, auto m) {
                      // Mixes both separators: the name begins after the last one of either kind,
                      // here the slash after v2, and the frame equals that of plain "a.bin".
                      return vardex::commands::ReadRangeToRemoteFile(h->session(), "C:\\img\\v2/a.bin", 0x10000, 0x1000,
                                                                     m);
                  },
                  {"FF FF 00 1B 00 03 00 00 61 2E 62 69 6E 00 00 00 00 01 00 00 10 00 00 00 00 5A A5"},
                  0},
        FrameCase{"ReadRangeOfDirectoryPathHasEmptyName",
                  [](auto h, auto m) {
                      // A path ending in a separator leaves an empty name, which is not refused.
                      // The two zero bytes and the range remain, 10 bytes of payload and 22 in
                      // all; the whole-flash read of such a path has no payload at all.
                      return vardex::commands::ReadRangeToRemoteFile(h->session(), "C:\\img\\", 0x10000, 0x1000, m);
                  },
                  {"FF FF 00 16 00 03 00 00 00 00 00 00 01 00 00 10 00 00 00 00 5A A5"},
                  0},
        FrameCase{"ReadRangeLongestName",
                  [](auto h, auto m) {
                      // The path has 261 characters but the name only 259, so the limit is applied
                      // after the directory is cut off. The expected string needs its explicit
                      // length of 10, since it begins with a zero byte and would otherwise be
                      // taken as empty.
                      return vardex::commands::ReadRangeToRemoteFile(h->session(), ("d/" + kName259).c_str(), 1, 2, m);
                  },
                  {FrameHex(CMD_READ, kName259 + std::string("\0\0\1\0\0\0\2\0\0\0", 10))},
                  0},
        FrameCase{"ReadRangeNameTooLongIsRefused",
                  [](auto h, auto m) {
                      // One character above the limit: the call is refused as a whole and the name
                      // is not shortened to fit.
                      return vardex::commands::ReadRangeToRemoteFile(h->session(), (kName259 + "x").c_str(), 1, 2, m);
                  },
                  {},
                  vardex::kRefused},
        FrameCase{"ReadAll",
                  [](auto h, auto m) { return vardex::commands::ReadFlashToRemoteFile(h->session(), "a.bin", m); },
                  {"FF FF 00 11 00 03 00 00 61 2E 62 69 6E 00 00 5A A5"},
                  0},
        FrameCase{"ReadAllOfDirectoryPathHasNoPayload",
                  [](auto h, auto m) { return vardex::commands::ReadFlashToRemoteFile(h->session(), "img/", m); },
                  {"FF FF 00 0C 00 03 00 00 00 00 5A A5"},
                  0},
        FrameCase{"ReadAllWithoutPathIsRefused",
                  [](auto h, auto m) { return vardex::commands::ReadFlashToRemoteFile(h->session(), nullptr, m); },
                  {},
                  vardex::kRefused},
        FrameCase{"Verify",
                  [](auto h, auto m) { return Cmd_Verify(h, "a.bin", m); },
                  {"FF FF 00 11 00 04 00 00 61 2E 62 69 6E 00 00 5A A5"},
                  0},
        FrameCase{"VerifySendsOnlyNameOfDrivePath",
                  [](auto h, auto m) { return Cmd_Verify(h, "D:/images/a.bin", m); },
                  {"FF FF 00 11 00 04 00 00 61 2E 62 69 6E 00 00 5A A5"},
                  0},
        FrameCase{"VerifyOfDirectoryPathHasNoPayload",
                  [](auto h, auto m) { return Cmd_Verify(h, "C:\\images\\", m); },
                  {"FF FF 00 0C 00 04 00 00 00 00 5A A5"},
                  0},
        FrameCase{"VerifyNameTooLongIsRefused",
                  [](auto h, auto m) { return Cmd_Verify(h, (kName259 + "x").c_str(), m); },
                  {},
                  vardex::kRefused}),
    [](const auto &info) { return std::string(info.param.name); });

// The text is sent byte for byte and never parsed, so even a lone FF goes through. The limit comes
// from the frame: 4084 bytes plus 12 of framing make 4096, and one byte more is refused. Empty
// text is a valid request with no payload, while a null pointer is refused.
INSTANTIATE_TEST_SUITE_P(
    JsonConfiguration, CommandFrames,
    testing::Values(FrameCase{"GpioState",
                              [](auto h, auto m) {
                                  // The fixture's bare status 0 brings no JSON at all, and the
                                  // call still returns 0; this case checks the request, not the
                                  // map.
                                  std::map<std::string, int> states;
                                  return Cmd_GPIOState(h, states, 0, m);
                              },
                              {"FF FF 00 0C 00 09 00 00 00 00 5A A5"},
                              0},
                    FrameCase{"ConfigEmptyObject",
                              [](auto h, auto m) { return Config(h, m, "{}"); },
                              {"FF FF 00 0E 00 0A 00 00 7B 7D 00 00 5A A5"},
                              0},
                    FrameCase{"ConfigEmptyText",
                              [](auto h, auto m) { return Config(h, m, ""); },
                              {"FF FF 00 0C 00 0A 00 00 00 00 5A A5"},
                              0},
                    FrameCase{"ConfigBytesUnchangedEvenIfNotJson",
                              [](auto h, auto m) { return Config(h, m, "no\xff{"); },
                              {"FF FF 00 10 00 0A 00 00 6E 6F FF 7B 00 00 5A A5"},
                              0},
                    FrameCase{"ConfigLongestText",
                              [](auto h, auto m) { return Config(h, m, std::string(4084, ' ')); },
                              {FrameHex(CMD_CONFIG_JSON, std::string(4084, ' '))},
                              0},
                    FrameCase{"ConfigTooLongIsRefused",
                              [](auto h, auto m) { return Config(h, m, std::string(4085, ' ')); },
                              {},
                              vardex::kRefused},
                    FrameCase{"ConfigWithoutTextIsRefused",
                              [](auto h, auto m) { return SendConfigJson(h, nullptr, m); },
                              {},
                              vardex::kRefused}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- results and messages ----------------------------------------------------------

struct AnswerCase {
    // As in FrameCase, this becomes part of the test's name.
    const char *name;
    Call call;
    // The programmer's whole reaction to the one request: a status with text or data, or a closed
    // connection in place of an answer.
    ScriptStep answer;
    int result;
    // Compared as a C string with the complete message, so "" means that the message is set but
    // empty, not that it is null.
    const char *message;
};

void PrintTo(const AnswerCase &c, std::ostream *os) { *os << c.name; }

class CommandAnswers : public ScriptedDevice, public testing::WithParamInterface<AnswerCase> {};

// The answer is pushed before the call, so the request meets it and not the fixture's default
// status 0.
TEST_P(CommandAnswers, GiveResultAndMessage) {
    const AnswerCase &c = GetParam();
    programmer_.Push(c.answer);
    EXPECT_EQ(c.call(handle_, &message_), c.result);
    // The pointer handed out is the session's own buffer. The caller must not free it, and it is
    // not a copy that outlives the session.
    ASSERT_EQ(message_, handle_->session().message_buffer());
    EXPECT_STREQ(message_, c.message);
}

// Refused by the programmer: status 5 with its text at offset 0.
ScriptStep Refusal() { return ReplyWithText(5, "region is read-only"); }

// Most calls return the programmer's status, but Gpio and Config return 0 whatever it says, so a
// refused configuration with status 7 shows only in the message. Config's text starts 4 bytes into
// the answer. After a successful status read those bytes are register data, so "ignored" must not
// turn up as a message. A lost exchange gives 65535 where a status is returned, and an empty
// message.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandAnswers,
    testing::Values(
        AnswerCase{"GpioAlwaysGivesZero", [](auto h, auto m) { return Gpio(h, m, 5, 1); }, Refusal(), 0,
                   "region is read-only"},
        AnswerCase{"ProgCtrlEnGivesStatus", [](auto h, auto m) { return Cmd_ProgCtrlEn(h, 1, 9.0f, m); }, Refusal(), 5,
                   "region is read-only"},
        AnswerCase{"ReadStatusRefusedGivesText", [](auto h, auto m) { return ReadStatus(h, m, 2); }, Refusal(), 5,
                   "region is read-only"},
        AnswerCase{"ReadStatusSuccessGivesEmptyMessage", [](auto h, auto m) { return ReadStatus(h, m, 2); },
                   ReplyWithText(0, "ignored"), 0, ""},
        AnswerCase{"WriteStatusGivesStatus", [](auto h, auto m) { return WriteStatus(h, m, 2, 1, 2); }, Refusal(), 5,
                   "region is read-only"},
        AnswerCase{"EraseAllGivesStatus", [](auto h, auto m) { return FlashErase(h, m); }, Refusal(), 5,
                   "region is read-only"},
        AnswerCase{"EraseRangeGivesStatus", [](auto h, auto m) { return FlashErase2(h, 0, 4096, 0, m); }, Refusal(), 5,
                   "region is read-only"},
        AnswerCase{"WriteAllGivesStatus",
                   [](auto h, auto m) { return vardex::commands::ProgramWholeImage(h->session(), m); }, Refusal(), 5,
                   "region is read-only"},
        AnswerCase{"WriteRangeGivesStatus",
                   [](auto h, auto m) { return vardex::commands::ProgramRange(h->session(), 0, 1, m); }, Refusal(), 5,
                   "region is read-only"},
        AnswerCase{"ReadAllGivesStatus",
                   [](auto h, auto m) { return vardex::commands::ReadFlashToRemoteFile(h->session(), "a.bin", m); },
                   Refusal(), 5, "region is read-only"},
        AnswerCase{
            "ReadRangeGivesStatus",
            [](auto h, auto m) { return vardex::commands::ReadRangeToRemoteFile(h->session(), "a.bin", 0, 1, m); },
            Refusal(), 5, "region is read-only"},
        AnswerCase{"VerifyGivesStatus", [](auto h, auto m) { return Cmd_Verify(h, "a.bin", m); },
                   ReplyWithText(4, "verify mismatch at 0x00012345"), 4, "verify mismatch at 0x00012345"},
        AnswerCase{"ConfigGivesZeroAndTextAfterFourBytes", [](auto h, auto m) { return Config(h, m, "[1]"); },
                   ReplyWithText(7, "invalid configuration", 4), 0, "invalid configuration"},
        AnswerCase{"ProgCtrlEnExchangeFailure", [](auto h, auto m) { return Cmd_ProgCtrlEn(h, 1, 1.0f, m); },
                   CloseConnection(), 65535, ""},
        AnswerCase{"VerifyExchangeFailure", [](auto h, auto m) { return Cmd_Verify(h, "a.bin", m); }, CloseConnection(),
                   65535, ""},
        AnswerCase{"ConfigExchangeFailure", [](auto h, auto m) { return Config(h, m, "{}"); }, CloseConnection(), 0,
                   ""}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- GPIO state variable and reset sequence ---------------------------------------

// Cmd_GPIO 控制PIN %d 设置状态为 %s 执行完成, with 高 for a nonzero status word and 低 for 0.
std::string GpioLine(int pin, bool high) {
    // The Chinese words are GBK bytes, written as escapes so that they do not depend on the
    // encoding of this source. A \x escape takes in every hex digit that follows, so text
    // beginning with 0-9 or a-f needs a string literal of its own after one.
    return "Cmd_GPIO \xbf\xd8\xd6\xc6PIN " + std::to_string(pin) +
           " \xc9\xe8\xd6\xc3\xd7\xb4\xcc\xac\xce\xaa " + (high ? "\xb8\xdf" : "\xb5\xcd") +
           " \xd6\xb4\xd0\xd0\xcd\xea\xb3\xc9";
}

// Pairs the answer's status with its two effects: the value stored in the caller's state variable,
// and the word for high or low in the log.
struct GpioCase {
    const char *name;
    int pin;  // distinct per case, so the log line is this case's own
    ScriptStep answer;
    int state_after;
    bool logged_high;
};

void PrintTo(const GpioCase &c, std::ostream *os) { *os << c.name; }

class GpioStateVariable : public ScriptedDevice, public testing::WithParamInterface<GpioCase> {};

// The state starts at 1, a value no case expects back, so a variable left untouched fails. The log
// shows the whole pin number, 1001, although a request holds only its low 8 bits.
TEST_P(GpioStateVariable, ReceivesStatusWord) {
    const GpioCase &c = GetParam();
    programmer_.Push(c.answer);
    int state = 1;
    EXPECT_EQ(Cmd_GPIO(handle_, c.pin, 0, &state, &message_), 0);
    EXPECT_EQ(state, c.state_after);
    EXPECT_NE(LogText().find(LogLine(GpioLine(c.pin, c.logged_high))), std::string::npos);
}

// High means any nonzero status word, not a pin level read back. That is why a lost exchange,
// which stores 65535, is logged as high.
INSTANTIATE_TEST_SUITE_P(Answers, GpioStateVariable,
                         testing::Values(GpioCase{"StatusZeroLogsLow", 1001, Reply(0), 0, false},
                                         GpioCase{"StatusNonzeroLogsHigh", 1002, Reply(2), 2, true},
                                         GpioCase{"ExchangeFailureLogsHigh", 1003,
                                                  CloseConnection(), 65535, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// Step one answers status 3, and that 3 is the state byte of the third frame, pin 5, where the
// usual sequence has 0. The call returns 0 although the last step answered 9, and the message is
// the last step's text.
TEST_F(ScriptedDevice, ResetSendsStepOneStatusAsPinFiveStateAndEndsWithLastText) {
    programmer_.Push(Reply(3));
    programmer_.Push(ReplyWithText(0, "step 2"));
    programmer_.Push(ReplyWithText(0, "step 3"));
    programmer_.Push(ReplyWithText(0, "step 4"));
    programmer_.Push(ReplyWithText(9, "step 5"));
    EXPECT_EQ(Cmd_Reset(handle_, 1, &message_), 0);
    EXPECT_EQ(SentFrames(),
              (std::vector<std::string>{kReset[0], kReset[1],
                                        "FF FF 00 0F 00 05 00 00 05 01 03 00 00 5A A5", kReset[3],
                                        kReset[4]}));
    EXPECT_STREQ(message_, "step 5");
}

// The first step's exchange fails; the connection is made again for the next
// step, and every step is still sent.
TEST_F(ScriptedDevice, ResetRunsAllStepsWhenExchangesFail) {
    // Only the first request loses its connection; the other four get the default answer. Five
    // requests and not six also show that the failed step is not sent a second time.
    programmer_.Push(CloseConnection());
    EXPECT_EQ(Cmd_Reset(handle_, 0, &message_), 0);
    EXPECT_EQ(programmer_.requests().size(), 5u);
}

// ---- status registers --------------------------------------------------------------

// Cmd_ReadStatus执行完成 返回值 %d :reg:0x%x,0x%x ,执行信息：\r\n%s
std::string ReadStatusLine(int status, const char *regs, const std::string &text) {
    // The registers are passed in ready formatted, since the log prints them without leading
    // zeros: 0x02 appears as 0x2.
    return "Cmd_ReadStatus\xd6\xb4\xd0\xd0\xcd\xea\xb3\xc9 \xb7\xb5\xbb\xd8\xd6\xb5 " +
           std::to_string(status) + " :reg:" + regs +
           " ,\xd6\xb4\xd0\xd0\xd0\xc5\xcf\xa2\xa3\xba\r\n" + text;
}

TEST_F(ScriptedDevice, ReadStatusFillsRegistersOnSuccess) {
    // One byte more than asked for. The third array element holds a marker, so copying the whole
    // answer would change 0x33 to 0x77.
    programmer_.Push(Reply(0, {0x9C, 0x02, 0x77}));
    unsigned char regs[3] = {0x11, 0x22, 0x33};
    EXPECT_EQ(Cmd_ReadStatus(handle_, regs, 2, &message_), 0);
    EXPECT_EQ(regs[0], 0x9C);
    EXPECT_EQ(regs[1], 0x02);
    EXPECT_EQ(regs[2], 0x33) << "only count bytes are copied";
    EXPECT_STREQ(message_, "");
    EXPECT_NE(LogText().find(LogLine(ReadStatusLine(0, "0x9c,0x2", ""))), std::string::npos);
}

// The copy is all or nothing: with 2 of 3 bytes received, not even those two are stored. The
// answer's status is 0, so the failure comes from the length alone, and the message gives the
// number received, "2 came" or "0 came".
TEST_F(ScriptedDevice, ReadStatusShorterThanAskedFailsAndLeavesTheRegisters) {
    const struct {
        int count;
        std::vector<std::uint8_t> answer;
    } cases[] = {{3, {0x9C, 0x02}}, {2, {}}, {1, {}}};
    // The registers are set afresh for each case, so a write made in one cannot hide in the next.
    // The array has three elements because the largest count asked for is 3.
    for (const auto &c : cases) {
        programmer_.Push(Reply(0, c.answer));
        unsigned char regs[3] = {0x11, 0x22, 0x33};
        EXPECT_EQ(Cmd_ReadStatus(handle_, regs, c.count, &message_), vardex::kExchangeFailed) << c.count;
        EXPECT_EQ(regs[0], 0x11);
        EXPECT_EQ(regs[1], 0x22);
        EXPECT_EQ(regs[2], 0x33);
        EXPECT_NE(std::strstr(message_, std::to_string(c.answer.size()).append(" came").c_str()), nullptr)
            << message_;
    }
}

// A count of 9 with a two-byte array is harmless here only because the programmer refuses it and
// nothing is copied. The log line still prints the caller's two bytes, 0x5a and 0x6b, as they
// stood.
TEST_F(ScriptedDevice, ReadStatusLeavesRegistersOnRefusalOrZeroCount) {
    programmer_.Push(ReplyWithText(2, "count 9 is out of range"));
    unsigned char regs[2] = {0x5A, 0x6B};
    EXPECT_EQ(Cmd_ReadStatus(handle_, regs, 9, &message_), 2);
    EXPECT_EQ(regs[0], 0x5A);
    EXPECT_EQ(regs[1], 0x6B);
    EXPECT_NE(LogText().find(LogLine(ReadStatusLine(2, "0x5a,0x6b", "count 9 is out of range"))),
              std::string::npos);

    // A count of 0 succeeds, and the two bytes the answer carries anyway are dropped.
    programmer_.Push(Reply(0, {0x01, 0x02}));
    EXPECT_EQ(Cmd_ReadStatus(handle_, regs, 0, &message_), 0);
    EXPECT_EQ(regs[0], 0x5A);
    EXPECT_EQ(regs[1], 0x6B);
}

// The negative count is turned down before anything is sent, so the next read works on the same
// handle and the programmer has seen one request, not two.
TEST_F(ScriptedDevice, RefusedCallsSendNothingAndKeepTheConnectionUsable) {
    unsigned char regs[2] = {};
    EXPECT_EQ(Cmd_ReadStatus(handle_, regs, -5, &message_), vardex::kRefused);
    EXPECT_NE(std::strstr(message_, "count"), nullptr) << message_;
    EXPECT_EQ(Cmd_ReadStatus(handle_, regs, 1, &message_), 0);
    EXPECT_EQ(programmer_.requests().size(), 1u);
}

// ---- null handle -------------------------------------------------------------------

struct NullHandleCase {
    const char *name;
    Call call;
    ExportId id;
};

void PrintTo(const NullHandleCase &c, std::ostream *os) { *os << c.name; }

class NullHandle : public testing::TestWithParam<NullHandleCase> {};

// The expected text is not written out: RejectNullHandle is called directly with the export's id,
// and the export must then show the same thing. Each capture has its own scope, so the first has
// ended before the second begins.
TEST_P(NullHandle, ShowsTheExportsOwnNotification) {
    std::vector<vardex::test::Notification> expected;
    std::vector<vardex::test::Notification> shown;
    char *message = nullptr;
    {
        vardex::test::NotifyCapture capture;
        RejectNullHandle(GetParam().id);
        expected = capture.shown();
    }
    {
        vardex::test::NotifyCapture capture;
        // Every other argument is valid, so the null handle is the only reason for the -1.
        EXPECT_EQ(GetParam().call(nullptr, &message), -1);
        shown = capture.shown();
    }
    // The sizes are asserted first, because the lines below index both lists. Exactly one
    // notification may appear for a call.
    ASSERT_EQ(shown.size(), 1u);
    ASSERT_EQ(expected.size(), 1u);
    EXPECT_EQ(shown[0].text, expected[0].text);
    EXPECT_EQ(shown[0].caption, expected[0].caption);
    // The message pointer is left as the caller set it: without a session there is no buffer to
    // point it at.
    EXPECT_EQ(message, nullptr);
}

// A handle type without a session behind it reaches no programmer, so this suite needs neither the
// scripted device nor a connection. Each entry must name the id of the very export its lambda
// calls, or the texts will not match.
INSTANTIATE_TEST_SUITE_P(
    Exports, NullHandle,
    testing::Values(
        NullHandleCase{"Gpio", [](auto h, auto m) { return Gpio(h, m, 5, 1); }, ExportId::Cmd_GPIO},
        NullHandleCase{"Reset", [](auto h, auto m) { return Cmd_Reset(h, 0, m); },
                       ExportId::Cmd_Reset},
        NullHandleCase{"ProgCtrlEn", [](auto h, auto m) { return Cmd_ProgCtrlEn(h, 1, 1.0f, m); },
                       ExportId::Cmd_ProgCtrlEn},
        NullHandleCase{"ReadStatus", [](auto h, auto m) { return ReadStatus(h, m, 2); },
                       ExportId::Cmd_ReadStatus},
        NullHandleCase{"WriteStatus", [](auto h, auto m) { return WriteStatus(h, m, 2, 0, 0); },
                       ExportId::Cmd_WriteStatus},
        NullHandleCase{"EraseAll", [](auto h, auto m) { return FlashErase(h, m); },
                       ExportId::FlashErase},
        NullHandleCase{"EraseRange", [](auto h, auto m) { return FlashErase2(h, 0, 1, 0, m); },
                       ExportId::FlashErase2},
        NullHandleCase{"Verify", [](auto h, auto m) { return Cmd_Verify(h, "a.bin", m); },
                       ExportId::Cmd_Verify},
        NullHandleCase{"Config", [](auto h, auto m) { return Config(h, m, "{}"); },
                       ExportId::SendConfigJson},
        NullHandleCase{"GpioState",
                       [](auto h, auto m) {
                           // The map is passed by reference and lives only for this call; the null
                           // handle is reported before any states could be filled in.
                           std::map<std::string, int> states;
                           return Cmd_GPIOState(h, states, 0, m);
                       },
                       ExportId::Cmd_GPIOState}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- log lines ---------------------------------------------------------------------

TEST_F(ScriptedDevice, LogLinesShowArgumentsStatusAndText) {
    // One answer is pushed ahead of each of the four calls, each with its own text, so a log line
    // that carried another call's message would not be found.
    programmer_.Push(ReplyWithText(0, "ctrl text"));
    // The mask has its top bit set and is logged as a signed number: 0x80000000 appears as
    // -2147483648.
    Cmd_ProgCtrlEn(handle_, 0x80000000u, -1.0f, &message_);
    programmer_.Push(ReplyWithText(2, "erase text"));
    FlashErase2(handle_, 0x12345678, 0x2000, 0, &message_);
    programmer_.Push(ReplyWithText(0, "read text"));
    // The log names the file as the request does, without its directories: "named.bin".
    vardex::commands::ReadRangeToRemoteFile(handle_->session(), "C:\\dir\\sub/named.bin", 0x10000, 0x1000, &message_);
    unsigned char regs[2] = {0xAB, 0x01};
    programmer_.Push(ReplyWithText(0, "write status text"));
    Cmd_WriteStatus(handle_, regs, 2, &message_);

    // Read once, after all four calls, since the text covers everything since the mark. Each
    // search takes a whole line, so spaces and punctuation count as well.
    const std::string log = LogText();
    // Cmd_ProgCtrlEn %d 执行完成 返回值 %d  执行信息：\r\n%s
    EXPECT_NE(
        log.find(LogLine("Cmd_ProgCtrlEn -2147483648 \xd6\xb4\xd0\xd0\xcd\xea\xb3\xc9 "
                         "\xb7\xb5\xbb\xd8\xd6\xb5 0  \xd6\xb4\xd0\xd0\xd0\xc5\xcf\xa2\xa3\xba"
                         "\r\nctrl text")),
        std::string::npos);
    // FlashErase 执行完成 StartAddr=0x%x ,len=0x%x ,返回值 %d , 执行信息：\r\n %s
    EXPECT_NE(log.find(LogLine("FlashErase \xd6\xb4\xd0\xd0\xcd\xea\xb3\xc9 StartAddr=0x12345678 "
                               ",len=0x2000 ,\xb7\xb5\xbb\xd8\xd6\xb5 2 , "
                               "\xd6\xb4\xd0\xd0\xd0\xc5\xcf\xa2\xa3\xba\r\n erase text")),
              std::string::npos);
    // Cmd_Read %s startAddr=0x%x len=0x%x  执行完成 返回值 %d ,执行信息：\r\n%s
    EXPECT_NE(log.find(LogLine("Cmd_Read named.bin startAddr=0x10000 len=0x1000  "
                               "\xd6\xb4\xd0\xd0\xcd\xea\xb3\xc9 \xb7\xb5\xbb\xd8\xd6\xb5 0 ,"
                               "\xd6\xb4\xd0\xd0\xd0\xc5\xcf\xa2\xa3\xba\r\nread text")),
              std::string::npos);
    // Cmd_WriteStatus执行完成 返回值 %d :reg:0x%x,0x%x ,执行信息：\r\n%s
    EXPECT_NE(log.find(LogLine("Cmd_WriteStatus\xd6\xb4\xd0\xd0\xcd\xea\xb3\xc9 "
                               "\xb7\xb5\xbb\xd8\xd6\xb5 0 :reg:0xab,0x1 ,"
                               "\xd6\xb4\xd0\xd0\xd0\xc5\xcf\xa2\xa3\xba\r\nwrite status text")),
              std::string::npos);
}

// Covers a write during which the connection is lost: the line announcing it must already be in
// the log, and a second line with the outcome must follow.
TEST_F(ScriptedDevice, WriteRangeLogsBeforeSendingEvenWhenTheExchangeFails) {
    const std::string first_line = LogLine("Cmd_Write startAddr=0x7770000 len=0x123");
    // Looked for while the request is with the programmer, before any answer.
    std::atomic<bool> logged_before_answer{false};
    // Replaces the fixture's responder. It holds references to locals of this test, so no request
    // may arrive once the body has ended.
    programmer_.SetResponder([&](const std::vector<std::uint8_t> &) {
        // At this point no result exists yet, so the line found can only be the one written before
        // sending. LogText flushes first, so a line still queued in the logger counts as written.
        logged_before_answer = LogText().find(first_line) != std::string::npos;
        return CloseConnection();
    });
    EXPECT_EQ(vardex::commands::ProgramRange(handle_->session(), 0x7770000, 0x123, &message_), 65535);
    // Also fails if the request never reached the programmer, since the flag starts out false.
    EXPECT_TRUE(logged_before_answer);
    EXPECT_STREQ(message_, "");
    // Fetched again because the outcome line is written after the responder has returned. It ends
    // right after the colon and line break, as a lost exchange has no text to add.
    const std::string log = LogText();
    // Cmd_Write startAddr=0x%x len=0x%x  执行完成 返回值 %d ,执行信息：\r\n%s
    EXPECT_NE(log.find(LogLine("Cmd_Write startAddr=0x7770000 len=0x123  "
                               "\xd6\xb4\xd0\xd0\xcd\xea\xb3\xc9 \xb7\xb5\xbb\xd8\xd6\xb5 65535 ,"
                               "\xd6\xb4\xd0\xd0\xd0\xc5\xcf\xa2\xa3\xba\r\n")),
              std::string::npos);
}

}  // namespace
