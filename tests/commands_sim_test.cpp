// The single-frame commands end to end against the simulated programmer.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "api/prog_client.h"
#include "commands/commands.h"
#include "protocol/frame.h"
#include "support/sim_fixture.h"
#include "vardex.h"

namespace {

using vardex::sim::DeviceModel;

// 64 KiB, so valid addresses run from 0 to 0xFFFF. The literal addresses in the tests, up to
// 0x5004, have to stay inside it, and the out-of-range erase adds 0x1000 to it.
constexpr std::uint64_t kFlashSize = 64 * 1024;

// Gives each test its own simulated programmer and an open connection to it. Tests send commands
// through handle_ and then look into the device model with Model, so an effect is checked at the
// device and not only through the reply.
class SimDevice : public testing::Test {
protected:
    // The order matters: the options fix the flash size before the start, and the address to open
    // exists only once the simulator runs. A failed assertion here makes gtest skip the test body,
    // but TearDown still runs.
    void SetUp() override {
        vardex::sim::Options options;
        options.flash_size = kFlashSize;
        sim_ = vardex::test::StartSim(options);
        ASSERT_EQ(OpenDevice(&handle_, sim_->address().c_str()), 0);
    }
    void TearDown() override { CloseDevice(&handle_); }

    // Hands f to the server's WithModel and passes on its result. The plain auto return type drops
    // references, so callers get values and not references into the model.
    template <class F>
    auto Model(F f) {
        return sim_->WithModel(f);
    }

    // Writes straight into the simulated flash, without any frame. The assertion sits in a void
    // lambda, so a failure is recorded as fatal but leaves only the lambda, and the calling test
    // runs on.
    void Program(std::uint32_t address, std::vector<std::uint8_t> bytes) {
        Model([&](DeviceModel &m) {
            std::string error;
            ASSERT_TRUE(m.flash().Program(address, bytes.data(), bytes.size(), &error)) << error;
        });
    }

    // Returns a copy, so later commands don't change it. The range isn't checked here: address +
    // length must not pass kFlashSize.
    std::vector<std::uint8_t> FlashBytes(std::uint32_t address, std::size_t length) {
        return Model([&](DeviceModel &m) {
            const std::uint8_t *begin = m.flash().data() + address;
            return std::vector<std::uint8_t>(begin, begin + length);
        });
    }

    // Makes `name` this connection's current file with these contents, the way
    // an upload does: a create frame, then one chunk.
    void UploadCurrentFile(const std::string &name, std::uint32_t start,
                           const std::vector<std::uint8_t> &data) {
        namespace p = vardex::protocol;
        // Create payload: start address and file size, both 32-bit big-endian, then the name
        // without a terminator. For img.bin at 0x3000 with 4 bytes this is 00 00 30 00 00 00 00 04
        // and 7 characters, 15 bytes in all.
        std::vector<std::uint8_t> create(8);
        p::PutBe32(create.data(), start);
        p::PutBe32(create.data() + 4, static_cast<std::uint32_t>(data.size()));
        create.insert(create.end(), name.begin(), name.end());
        std::vector<std::uint8_t> chunk(4);
        p::PutBe16(chunk.data(), 0);
        // The length field has 16 bits, so data must stay at or below 65535 bytes; a longer vector
        // would have its size cut by the cast.
        p::PutBe16(chunk.data() + 2, static_cast<std::uint16_t>(data.size()));
        chunk.insert(chunk.end(), data.begin(), data.end());
        const std::pair<CMD, std::vector<std::uint8_t>> steps[] = {{CMD_CREATE_FILE, create},
                                                                   {CMD_WRITE_FILE, chunk}};
        for (const auto &[command, payload] : steps) {
            std::vector<std::uint8_t> frame = p::MakeFrame(command, 0, payload);
            // Goes through the handle's own session because the current file belongs to the
            // connection. A failed step returns from this helper only, not from the test.
            ASSERT_EQ(handle_->session().DecodeBuffer(frame.data(), frame.size()).status, 0);
        }
    }

    std::unique_ptr<vardex::sim::Server> sim_;
    CProgClient *handle_ = nullptr;
    // Output slot shared by successive calls, so its text has to be read before the next command.
    char *message_ = nullptr;
};

TEST_F(SimDevice, GpioAndResetDriveThePins) {
    // Used in both directions: the 1 goes in as the level to drive, and the programmer's status
    // comes back in its place. That is why it is set to 1 again before the next call.
    int state = 1;
    EXPECT_EQ(Cmd_GPIO(handle_, 7, 0, &state, &message_), 0);
    EXPECT_EQ(state, 0);
    EXPECT_TRUE(Model([](DeviceModel &m) { return m.gpio(7); }));

    state = 1;
    Cmd_GPIO(handle_, 24, 0, &state, &message_);
    EXPECT_EQ(Cmd_Reset(handle_, 0, &message_), 0);
    EXPECT_FALSE(Model([](DeviceModel &m) { return m.gpio(25); }));
    EXPECT_TRUE(Model([](DeviceModel &m) { return m.gpio(24); }));
    EXPECT_TRUE(Model([](DeviceModel &m) { return m.gpio(5); }));

    // The foreign key shows that the call adds the pins to the caller's map and leaves other
    // entries alone.
    std::map<std::string, int> states = {{"mine", 3}};
    EXPECT_EQ(Cmd_GPIOState(handle_, states, 0, &message_), 0);
    EXPECT_EQ(states["GPIO5"], 1);
    EXPECT_EQ(states["GPIO7"], 1);
    EXPECT_EQ(states["GPIO25"], 0);
    EXPECT_EQ(states["mine"], 3);
    // rfind with position 0 can match only at the start, which makes this a "begins with" test.
    EXPECT_EQ(std::string(message_).rfind("{", 0), 0u) << message_;
}

TEST_F(SimDevice, RefusedGpioHandsBackStatusAndText) {
    int state = 1;
    // Two results are kept apart: the return value 0 says the exchange worked, while state 2
    // carries the refusal.
    EXPECT_EQ(Cmd_GPIO(handle_, 40, 0, &state, &message_), 0);
    EXPECT_EQ(state, 2);
    EXPECT_NE(std::strstr(message_, "40"), nullptr) << message_;
}

TEST_F(SimDevice, ControlOutputsKeepTheLastAcceptedValue) {
    EXPECT_EQ(Cmd_ProgCtrlEn(handle_, 0x80000003u, 3.3f, &message_), 0);
    EXPECT_STRNE(message_, "");
    // Here the refusal is the return value itself. The refused call carried mask 1, so finding
    // 0x80000003 and 3.3 afterwards proves that neither half of it was stored.
    EXPECT_EQ(Cmd_ProgCtrlEn(handle_, 1, -1.0f, &message_), 2);
    EXPECT_STRNE(message_, "");
    const auto outputs = Model([](DeviceModel &m) { return m.control_outputs(); });
    EXPECT_EQ(outputs.mask, 0x80000003u);
    EXPECT_FLOAT_EQ(outputs.value, 3.3f);
}

TEST_F(SimDevice, StatusRegistersWrittenAndReadBack) {
    unsigned char written[2] = {0x1C, 0x02};
    EXPECT_EQ(Cmd_WriteStatus(handle_, written, 2, &message_), 0);
    // Only the counted byte may be sent. 0xEE lies beyond the count of 1, so the second register
    // must keep the 0x02 from the first write.
    unsigned char sr1_only[2] = {0x40, 0xEE};
    EXPECT_EQ(Cmd_WriteStatus(handle_, sr1_only, 1, &message_), 0);

    // Filled with 0xAA so that a register the read fails to deliver shows up; the third one was
    // never written and reads 0x00.
    unsigned char regs[3] = {0xAA, 0xAA, 0xAA};
    EXPECT_EQ(Cmd_ReadStatus(handle_, regs, 3, &message_), 0);
    EXPECT_STREQ(message_, "");
    EXPECT_EQ(std::vector<unsigned char>(regs, regs + 3),
              (std::vector<unsigned char>{0x40, 0x02, 0x00}));

    EXPECT_EQ(Cmd_ReadStatus(handle_, regs, 4, &message_), 2);
    EXPECT_STRNE(message_, "");
    EXPECT_EQ(regs[0], 0x40) << "a refused read leaves the buffer";
}

TEST_F(SimDevice, EraseRangeAndWholeChip) {
    Program(0x1000, {0x00, 0x11});
    Program(0x3000, {0x22});
    // Covers 0x1000 to 0x1FFF, so the byte at 0x3000 must survive.
    EXPECT_EQ(FlashErase2(handle_, 0x1000, 0x1000, 99, &message_), 0);
    EXPECT_EQ(FlashBytes(0x1000, 2), (std::vector<std::uint8_t>{0xFF, 0xFF}));
    EXPECT_EQ(FlashBytes(0x3000, 1), (std::vector<std::uint8_t>{0x22}));

    // Refused because 0x1001 is not on a 0x1000 boundary. The next refusal is about size: 0x10000
    // + 0x1000 runs past the end of the chip.
    EXPECT_EQ(FlashErase2(handle_, 0x1001, 0x1000, 0, &message_), 2);
    EXPECT_STRNE(message_, "");
    EXPECT_EQ(FlashErase2(handle_, 0, static_cast<int>(kFlashSize) + 0x1000, 0, &message_), 2);

    EXPECT_EQ(FlashErase(handle_, &message_), 0);
    EXPECT_EQ(FlashBytes(0x3000, 1), (std::vector<std::uint8_t>{0xFF}));
}

TEST_F(SimDevice, ReadBackIntoProgrammerFilesAndVerify) {
    Program(0x2000, {0xDE, 0xAD, 0xBE, 0xEF});
    // The path mixes both separators on purpose: the file is stored under its last component,
    // whichever slash precedes it.
    EXPECT_EQ(vardex::commands::ReadRangeToRemoteFile(handle_->session(), "C:\\host\\dir/range.bin", 0x2000, 0x100,
                                                      &message_),
              0);
    const auto range = Model([](DeviceModel &m) { return *m.files().Find("range.bin"); });
    EXPECT_EQ(range.start, 0x2000u);
    EXPECT_EQ(range.data, FlashBytes(0x2000, 0x100));

    EXPECT_EQ(vardex::commands::ReadFlashToRemoteFile(handle_->session(), "/host/whole.bin", &message_), 0);
    EXPECT_EQ(Model([](DeviceModel &m) { return m.files().Find("whole.bin")->data.size(); }),
              kFlashSize);

    EXPECT_EQ(Cmd_Verify(handle_, "D:\\any\\range.bin", &message_), 0);
    // Changes one byte inside the saved range 0x2000 to 0x20FF, after the file was taken. Verify
    // then returns 4 and names the differing address, whereas an unknown file gives 3.
    Program(0x2010, {0x00});
    EXPECT_EQ(Cmd_Verify(handle_, "range.bin", &message_), 4);
    EXPECT_NE(std::strstr(message_, "2010"), nullptr) << message_;

    EXPECT_EQ(Cmd_Verify(handle_, "missing.bin", &message_), 3);
    EXPECT_STRNE(message_, "");
}

TEST_F(SimDevice, ProgramTheCurrentFile) {
    EXPECT_EQ(vardex::commands::ProgramWholeImage(handle_->session(), &message_), 6) << "no current file yet";
    EXPECT_STRNE(message_, "");
    EXPECT_EQ(vardex::commands::ProgramRange(handle_->session(), 0x4000, 4, &message_), 6);

    UploadCurrentFile("img.bin", 0x3000, {0x01, 0x02, 0x03, 0x04});
    // Takes the target address from the create frame, here 0x3000.
    EXPECT_EQ(vardex::commands::ProgramWholeImage(handle_->session(), &message_), 0);
    EXPECT_EQ(FlashBytes(0x3000, 4), (std::vector<std::uint8_t>{0x01, 0x02, 0x03, 0x04}));

    // Uses the address given here instead of the file's own start. The fifth byte, still 0xFF,
    // shows that programming stops after 4 bytes.
    EXPECT_EQ(vardex::commands::ProgramRange(handle_->session(), 0x5000, 4, &message_), 0);
    EXPECT_EQ(FlashBytes(0x5000, 5), (std::vector<std::uint8_t>{0x01, 0x02, 0x03, 0x04, 0xFF}));
}

TEST_F(SimDevice, ConfigurationStoredOnlyWhenItIsAnObject) {
    char valid[] = R"({"speed":12,"mode":"quad"})";
    EXPECT_EQ(SendConfigJson(handle_, valid, &message_), 0);
    EXPECT_STRNE(message_, "");
    // Valid JSON, but an array. SendConfigJson still returns 0, so the refusal can be seen only in
    // the message, and the speed stays at 12.
    char invalid[] = "[1,2]";
    EXPECT_EQ(SendConfigJson(handle_, invalid, &message_), 0)
        << "the status word is not handed back";
    EXPECT_NE(std::strstr(message_, "invalid configuration"), nullptr) << message_;
    EXPECT_EQ(Model([](DeviceModel &m) { return m.config()["speed"].asInt(); }), 12);
}

TEST_F(SimDevice, SendConfigHandsBackTheProgrammersVerdict) {
    // Result 7 is the programmer's refusal of a text it received; -1 means the call was refused
    // before anything was sent.
    struct Case {
        const char *text;
        int result;
        const char *said;  // in *message
    } cases[] = {
        {R"({"speed":20})", 0, "stored"},
        {"[1,2]", 7, "not a JSON object"},
        {R"({"speed":})", 7, "invalid configuration"},
        {"", 7, "invalid configuration"},
        {nullptr, -1, "no text given"},
    };
    for (const Case &c : cases) {
        // Cleared so that text left by the previous case can't satisfy the checks.
        message_ = nullptr;
        EXPECT_EQ(VardexSendConfig(handle_, c.text, &message_), c.result) << (c.text ? c.text : "null");
        ASSERT_NE(message_, nullptr);
        EXPECT_NE(std::strstr(message_, c.said), nullptr) << message_;
    }
    // One character over the limit, so it is refused locally, as is the null handle after it.
    const std::string long_text(VARDEX_CONFIG_TEXT_MAX + 1, ' ');
    EXPECT_EQ(VardexSendConfig(handle_, long_text.c_str(), &message_), -1);
    EXPECT_EQ(VardexSendConfig(nullptr, "{}", &message_), -1);
    EXPECT_EQ(Model([](DeviceModel &m) { return m.config()["speed"].asInt(); }), 20);
    EXPECT_EQ(sim_->frames_served().at(10), 4u) << "one CONFIG_JSON frame per text sent, none for the refused";

    // Must come last, since the connection is of no use afterwards. A failed exchange has its own
    // result and an empty message, distinct from any verdict above.
    sim_->Stop();
    EXPECT_EQ(VardexSendConfig(handle_, "{}", &message_), VARDEX_EXCHANGE_FAILED);
    EXPECT_STREQ(message_, "");
}

}  // namespace
