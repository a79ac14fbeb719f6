// The request/reply exchange against a scripted programmer, and the reply-text
// step as a pure function on reply areas.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <string>
#include <vector>

#include "api/prog_client.h"
#include "protocol/frame.h"
#include "session/reply_text.h"
#include "session/session.h"
#include "support/capture.h"
#include "support/os_traits.h"
#include "support/scripted_programmer.h"
#include "support/transfer_helpers.h"
#include "vardex.h"

namespace {

using namespace vardex::test;
using vardex::protocol::kReplyAreaSize;
using ExchangeReply = vardex::session::Reply;

// Twelve bytes, the smallest frame: FF FF, the length 00 0C counting the whole frame, command 00
// 09, status 00 00, no payload, then 00 00 5A A5.
const char *const kGpioStateRequest = "FF FF 00 0C 00 09 00 00 00 00 5A A5";
// Length 00 0F is 15: 8 header bytes, the 3 payload bytes 6F 6B 00 and 4 closing bytes.
const char *const kOkReply = "FF FF 00 0F 00 09 00 00 6F 6B 00 00 00 5A A5";  // status 0, "ok"

// The reply's payload in a zeroed area of 4096 bytes, as an operation sees it.
std::vector<std::uint8_t> AreaOf(const ExchangeReply &reply) {
    // Zeroed first, so whatever the payload does not cover reads as 0. The copy relies on
    // payload_size being at most kReplyAreaSize; a failed exchange has size 0 and copies nothing.
    std::vector<std::uint8_t> area(kReplyAreaSize, 0);
    std::copy(reply.payload, reply.payload + reply.payload_size, area.begin());
    return area;
}

// A reply whose payload is `area`.
ExchangeReply ReplyOver(const std::vector<std::uint8_t> &area) {
    // The reply borrows the bytes of `area`, so the vector must outlive it and must not be resized
    // meanwhile. The frame length adds the 12 bytes that surround a payload.
    ExchangeReply reply;
    reply.status = 0;
    reply.payload = area.data();
    reply.payload_size = area.size();
    reply.frame_length = area.size() + 12;
    return reply;
}

// Connects a client to a scripted programmer before each test. A test pushes the programmer's
// replies first, then calls Exchange(), which leaves the result in reply_ and area_, and reads the
// text with Text().
class ExchangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion here ends SetUp, and the test body is then skipped instead of running
        // without a device.
        ASSERT_EQ(client_.OpenDevice(programmer_.address().c_str()), 0);
        session().SetExchangeTimeoutMs(5000);
    }
    vardex::session::Session &session() { return client_.session(); }

    // One CMD_GPIO_STATE exchange into a freshly zeroed reply area, as the
    // one exchange of a call from the host.
    int Exchange() {
        session().BeginCall();
        std::vector<std::uint8_t> request = FromHex(kGpioStateRequest);
        // reply_ holds a pointer to the payload, not the bytes, so they are copied into area_
        // before another exchange can run.
        reply_ = session().DecodeBuffer(request.data(), request.size());
        area_ = AreaOf(reply_);
        return reply_.status;
    }
    // Converts the latest reply, so it must follow Exchange(). The pointer handed out has to be
    // the session's own buffer, not a new allocation; the returned string is a copy that later
    // calls cannot change.
    std::string Text(int offset = 0) {
        char *message = nullptr;
        session().ReplyText(reply_, offset, &message);
        EXPECT_EQ(message, session().message_buffer());
        return message ? message : "";
    }

    // Members are destroyed in reverse order, so client_ goes before the programmer it is
    // connected to.
    ScriptedProgrammer programmer_;
    CProgClient client_;
    ExchangeReply reply_;
    std::vector<std::uint8_t> area_;
};

// One scripted reply with the status and the text that must come out of it.
struct ReplyCase {
    const char *name;
    ScriptStep step;
    int status;
    std::string text;
};

TEST_F(ExchangeTest, RepliesAreCollectedUntilTheirAnnouncedLength) {
    const std::vector<std::uint8_t> ok = FromHex(kOkReply);
    // The numbers in braces are the sizes of the first pieces sent; the rest follows. The length
    // field is bytes 2 and 3, so a first piece of 3 cuts it in half, 8 ends right after the
    // header, and {9, 2} leaves 4 bytes for a third piece. The reply with trailing bytes sends 21
    // although it announces 15; the case after it still has to get its own answer.
    const std::vector<ReplyCase> cases = {
        {"whole", Raw(ok), 0, "ok"},
        {"length field split", Raw(ok, {3}), 0, "ok"},
        {"first piece of 8 bytes", Raw(ok, {8}), 0, "ok"},
        {"first piece of 9 bytes", Raw(ok, {9, 2}), 0, "ok"},
        {"byte by byte", Raw(ok, std::vector<std::size_t>(ok.size(), 1)), 0, "ok"},
        {"12-byte reply", Raw(FromHex("FF FF 00 0C 00 09 00 07 00 00 5A A5")), 7, ""},
        {"trailing bytes left for the next call to discard", Raw(Concat({ok, FromHex("DE AD BE EF 41 42")})), 0, "ok"},
        {"sync and command not looked at", Raw(FromHex("00 00 00 0F 00 63 00 02 6F 6B 00 00 00 5A A5")), 2, "ok"},
        {"payload without NUL", Raw(FromHex("FF FF 00 0E 00 09 00 03 6F 6B 00 00 5A A5")), 3, "ok"},
        {"status 65535 from the programmer", Raw(FromHex("FF FF 00 0C 00 09 FF FF 00 00 5A A5")), 65535, ""},
        {"built reply with text", ReplyWithText(4, "mismatch at 0x1000"), 4, "mismatch at 0x1000"},
    };
    // The cases share the fixture's connection, so bytes left over from one reply would show up as
    // a wrong status or text in the next.
    for (const ReplyCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The step has to be queued before the request goes out, because the programmer answers as
        // soon as it arrives.
        programmer_.Push(c.step);
        EXPECT_EQ(Exchange(), c.status);
        EXPECT_EQ(Text(), c.text);
    }
    // One request per case: nothing was sent twice, however the reply was split.
    ASSERT_EQ(programmer_.requests().size(), cases.size());
    for (const auto &request : programmer_.requests()) EXPECT_EQ(Hex(request), kGpioStateRequest);
}

TEST_F(ExchangeTest, TextAtOffsetFourSkipsTheLeadingWord) {
    // The last argument puts the text 4 bytes into the payload, the same offset that Text(4) reads
    // from.
    programmer_.Push(ReplyWithText(0, "{\"GPIO5\":1}", 4));
    EXPECT_EQ(Exchange(), 0);
    EXPECT_EQ(Text(4), "{\"GPIO5\":1}");
}

TEST_F(ExchangeTest, LargestFrameFillsTheReceiveBufferAndCopiesOneArea) {
    // With a receive capacity of 8192 and 12 bytes of overhead this is 8180 payload bytes, nearly
    // twice what a reply area holds.
    std::vector<std::uint8_t> payload(vardex::protocol::kReceiveCapacity - vardex::protocol::kOverhead);
    // Neighbouring bytes differ (1, 8, 15, ...), so data copied from a shifted position would not
    // compare equal.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 7 + 1);
    programmer_.Push(Reply(9, payload));
    EXPECT_EQ(Exchange(), 9);
    // The frame is accepted whole but its payload is reported as one area, 4096 bytes. AreaOf
    // depends on this cut to stay within its vector.
    EXPECT_EQ(reply_.payload_size, kReplyAreaSize);
    EXPECT_EQ(0, std::memcmp(area_.data(), payload.data(), kReplyAreaSize));
}

TEST_F(ExchangeTest, ShortReplyLeavesNoBytesOfAnEarlierReply) {
    // 200 characters from offset 4 on, exactly where the shorter reply is read below.
    programmer_.Push(ReplyWithText(0, std::string(200, 'x'), 4));
    EXPECT_EQ(Exchange(), 0);
    programmer_.Push(Raw(FromHex("FF FF 00 0C 00 09 00 01 00 00 5A A5")));
    EXPECT_EQ(Exchange(), 1);
    // Offset 4 lies beyond the empty payload of the second reply. The result must be empty text,
    // not the x's received before.
    EXPECT_EQ(Text(4), "");
    EXPECT_EQ(std::vector<std::uint8_t>(area_.size(), 0), area_);
}

// A length is refused when it exceeds the receive buffer or is too small for the 12 bytes that
// each frame has. The result is status 65535 with no payload, and nothing may be written behind
// the buffer.
TEST_F(ExchangeTest, FrameLengthsOutsideTheReceiveBufferEndTheExchange) {
    struct Case {
        const char *name;
        std::vector<std::uint8_t> bytes;
    };
    // A length above 8192 comes with more bytes than the buffer holds.
    std::vector<std::uint8_t> oversized = FromHex("FF FF FF FF 00 09 00 00");
    // The field announces 65535 bytes but 10000 are sent, enough to run over an 8192-byte buffer
    // if the length were believed.
    oversized.resize(10000, 0x41);
    std::vector<std::uint8_t> one_over = FromHex("FF FF 20 01 00 09 00 00");
    // 0x2001 is 8193, and that many bytes really are sent. The refusal therefore comes from the
    // length itself and not from waiting for missing data.
    one_over.resize(8193, 0x42);
    const std::vector<Case> cases = {
        {"65535", oversized},
        {"8193", one_over},
        {"below 12", FromHex("FF FF 00 05 00 09 00 00 00 00 5A A5")},
        {"zero", FromHex("FF FF 00 00 00 09 00 00 00 00 5A A5")},
    };
    // Each case on a fresh connection: the refused bytes stay unread. The
    // programmer serves one connection at a time, so the fixture's goes first.
    session().Close();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        CProgClient client;
        ASSERT_EQ(client.OpenDevice(programmer_.address().c_str()), 0);
        // Keeps the test short should a case wait for more bytes instead of refusing the length.
        client.session().SetExchangeTimeoutMs(300);
        programmer_.Push(Raw(c.bytes));
        std::vector<std::uint8_t> request = FromHex(kGpioStateRequest);
        const ExchangeReply reply = client.session().DecodeBuffer(request.data(), 12);
        EXPECT_EQ(reply.status, 65535);
        EXPECT_EQ(reply.payload_size, 0u);
        // The programmer counts requests across connections, so after case i there are i + 1: the
        // request did go out, and just once.
        EXPECT_EQ(programmer_.requests().size(), i + 1);
        // The message buffer lies behind the receive buffer in the object.
        EXPECT_STREQ(client.session().message_buffer(), "Error Message");
        // Frees the programmer, which could not serve the next iteration's client otherwise.
        client.session().Close();
    }
}

// A failed exchange closes the connection at once; the next request connects
// again to the same address (traced) and is answered there.
TEST_F(ExchangeTest, ClosedPeerFailsThisCommandAndTheNextConnectsAgain) {
    programmer_.Push(CloseConnection());
    EXPECT_EQ(Exchange(), 65535);
    // A failed exchange still yields a text, the empty one, so a caller does not see the message
    // of an earlier command.
    EXPECT_EQ(Text(), "");
    // Checked before the next request, since that one connects again by itself.
    EXPECT_FALSE(session().IsConnected());
    // Capturing starts after the failure, so the trace looked for below comes from the second
    // exchange.
    TraceCapture trace;
    programmer_.Push(ReplyWithText(0, "again"));
    EXPECT_EQ(Exchange(), 0);
    EXPECT_EQ(Text(), "again");
    EXPECT_TRUE(session().IsConnected());
    EXPECT_TRUE(trace.Contains(L"closed; connecting again after a failed exchange"));
}

// A programmer that closes while nothing is asked: the next request goes into
// the closed connection and fails (without SIGPIPE); the one after it connects again.
TEST_F(ExchangeTest, PeerClosedWhileIdleFailsOnceThenConnectsAgain) {
    programmer_.Push(ReplyWithText(0, "first"));
    // Queued together with the first reply, so the closing needs no request of its own to be
    // prepared.
    programmer_.Push(CloseConnection());
    EXPECT_EQ(Exchange(), 0);
    EXPECT_EQ(Exchange(), 65535);
    // Nothing is scripted for these requests; the programmer then answers with status 0 by itself.
    // Three in a row show that the new connection lasts beyond one exchange.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Exchange(), 0) << i;
}

TEST_F(ExchangeTest, SilentOrStalledPeerFailsAfterTheTimeOut) {
    // The second case sends 5 of the 8 header bytes, with the length already known to be 15; the
    // third sends 9 of those 15 bytes. A partial reply gives the same result as none, and its
    // status word 00 00 must not be taken for success.
    const std::vector<ReplyCase> cases = {
        {"silence", Silence(), 65535, ""},
        {"stops inside the header", Raw(FromHex("FF FF 00 0F 00")), 65535, ""},
        {"stops inside the payload", Raw(FromHex("FF FF 00 0F 00 09 00 00 6F")), 65535, ""},
    };
    session().Close();  // one connection at a time: the cases' own go next
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const ReplyCase &c = cases[i];
        SCOPED_TRACE(c.name);
        // Each case gets its own client, because the exchange that timed out has closed its
        // connection.
        CProgClient client;
        ASSERT_EQ(client.OpenDevice(programmer_.address().c_str()), 0);
        // Short, because each of the three cases waits this long in full.
        client.session().SetExchangeTimeoutMs(200);
        programmer_.Push(c.step);
        std::vector<std::uint8_t> request = FromHex(kGpioStateRequest);
        const ExchangeReply reply = client.session().DecodeBuffer(request.data(), 12);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(programmer_.requests().size(), i + 1);
        char *message = nullptr;
        // ReplyText also has to work on a failed reply: it sets the pointer and replaces the
        // initial "Error Message" with empty text.
        client.session().ReplyText(reply, 0, &message);
        EXPECT_STREQ(message, "");
        EXPECT_FALSE(client.session().IsConnected()) << "closed at once: a late reply must not answer the next request";
        client.session().Close();
    }
}

// The bound covers the whole reply: a reply trickling in a byte every 20 ms
// misses 100 ms although no single wait is that long; 0 lifts the bound.
TEST_F(ExchangeTest, HostBoundCoversTheWholeReply) {
    const std::vector<std::uint8_t> ok = FromHex(kOkReply);
    // Fifteen pieces of one byte. At 20 ms apiece the reply takes about 300 ms, three times the
    // bound set below.
    const ScriptStep trickle = Raw(ok, std::vector<std::size_t>(ok.size(), 1));
    VardexSetExchangeTimeout(&client_, 100);
    programmer_.Push(trickle);
    EXPECT_EQ(Exchange(), 65535);
    EXPECT_EQ(Text(), "");

    // A fresh connection: the refused reply's bytes are still arriving on the old one.
    session().Close();
    CProgClient client;
    ASSERT_EQ(client.OpenDevice(programmer_.address().c_str()), 0);
    // Setting 100 and then 0 shows that 0 removes a bound already in place; with 100 still in
    // force this reply would fail as the one above did.
    VardexSetExchangeTimeout(&client, 100);
    VardexSetExchangeTimeout(&client, 0);
    programmer_.Push(trickle);
    std::vector<std::uint8_t> request = FromHex(kGpioStateRequest);
    EXPECT_EQ(client.session().DecodeBuffer(request.data(), request.size()).status, 0);
    VardexSetExchangeTimeout(nullptr, 100);  // ignored
}

TEST_F(ExchangeTest, HostBoundEndsTheWaitForASilentProgrammer) {
    // The bound is set on the handle and has to reach the exchange inside FlashErase, which takes
    // no time-out of its own.
    VardexSetExchangeTimeout(&client_, 50);
    programmer_.Push(Silence());
    char *message = nullptr;
    // The failure passes through the exported call unchanged: status 65535, and a message pointer
    // to empty text instead of null.
    EXPECT_EQ(FlashErase(&client_, &message), 65535);
    EXPECT_STREQ(message, "");
}

TEST_F(ExchangeTest, RequestsReachTheProgrammerWhole) {
    // The largest request an operation builds.
    std::vector<std::uint8_t> payload(vardex::protocol::kMaxRequestPayload);
    // Values count up and wrap at 256, so lost or repeated bytes change what follows them.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i);
    std::vector<std::uint8_t> request = vardex::protocol::MakeFrame(CMD_CONFIG_JSON, 0, payload);
    EXPECT_EQ(session().DecodeBuffer(request.data(), request.size()).status, 0);
    // Waits for the programmer to record the request, and stops the test if it does not, since
    // at(0) below needs an element.
    ASSERT_TRUE(programmer_.WaitForRequests(1, 5000));
    EXPECT_EQ(programmer_.requests().at(0), request);
}

TEST_F(ExchangeTest, ReplyGivesStatusFrameLengthAndPayload) {
    programmer_.Push(Raw(FromHex(kOkReply)));
    std::vector<std::uint8_t> request = FromHex(kGpioStateRequest);
    const ExchangeReply reply = session().DecodeBuffer(request.data(), 12);
    EXPECT_EQ(reply.status, 0);
    // The frame length counts the 12 bytes around the payload: 15 - 12 = 3, the payload size
    // compared next.
    EXPECT_EQ(reply.frame_length, 15u);
    // The NUL sent by the programmer belongs to the payload. Both strings are built with an
    // explicit length, as a plain literal would stop before it.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(reply.payload), reply.payload_size), std::string("ok\0", 3));
}

TEST(ExchangeWithoutConnection, FailsWithoutSending) {
    CProgClient client;
    // Opening returns 0 even for this incomplete address, so a result of 0 does not prove there is
    // a connection; the exchange is where it fails.
    ASSERT_EQ(client.OpenDevice("1.2.3"), 0);
    std::vector<std::uint8_t> request = FromHex(kGpioStateRequest);
    EXPECT_EQ(client.session().DecodeBuffer(request.data(), 12).status, 65535);
}

TEST(MessageBuffer, StartsAsErrorMessageAndReplyTextReplacesIt) {
    // The message functions need no device, so a bare session is enough.
    vardex::session::Session client;
    EXPECT_STREQ(client.message_buffer(), "Error Message");
    std::vector<std::uint8_t> area(kReplyAreaSize, 0);
    // Three bytes: the two letters and their NUL.
    std::memcpy(area.data(), "hi", 3);
    char *message = nullptr;
    client.ReplyText(ReplyOver(area), 0, &message);
    EXPECT_EQ(message, client.message_buffer());
    // "hi" and its NUL overwrite the first 3 of the 13 characters of "Error Message", which leaves
    // "or Message" from index 3.
    EXPECT_STREQ(message, "hi");
    // Older text behind the NUL stays.
    EXPECT_EQ(std::string(message + 3, 10), "or Message");
    client.ReplyText(ReplyOver(area), 0, nullptr);  // a caller without an out-parameter
}

TEST(MessageBuffer, SetAndAppendKeepTheNul) {
    vardex::session::Session client;
    client.SetMessage("abc");
    client.AppendMessage("def");
    EXPECT_STREQ(client.message_buffer(), "abcdef");
    const std::string long_text(5000, 'z');
    // The buffer holds 4096 bytes with the NUL. After "abcdef" there is room for 4095 - 6 = 4089
    // of the 5000 characters.
    client.AppendMessage(long_text.c_str());
    EXPECT_EQ(std::strlen(client.message_buffer()), 4095u);
    client.SetMessage(long_text.c_str());
    EXPECT_EQ(std::strlen(client.message_buffer()), 4095u);
    // Null counts as empty text and clears the buffer.
    client.SetMessage(nullptr);
    EXPECT_STREQ(client.message_buffer(), "");
}

// ---- the reply-text step on byte literals ----------------------------------

struct TextCase {
    const char *name;
    std::string area_hex;  // the rest of the 4096-byte area is zero
    std::size_t offset;
    // Size of the message buffer, its terminating NUL included.
    std::size_t capacity;
    // The text as UTF-8, without the NUL.
    std::string expected_hex;
};

TEST(ReplyTextToMessage, ConvertsAndCutsAtCharacterBoundaries) {
    // A capacity of 6 leaves 5 bytes for text: the first three-byte character fits, the second
    // would need 6, so it is dropped whole. With 7 both fit. An offset of 4096 is the end of the
    // area and gives empty text.
    const std::vector<TextCase> cases = {
        {"ascii", "6F 6B 00", 0, 4096, "6F 6B"},
        {"empty", "00 41", 0, 4096, ""},
        {"offset 4", "41 42 43 44 68 69 00", 4, 4096, "68 69"},
        {"offset past the area", "41", 4096, 4096, ""},
        {"chinese", "E4 B8 AD 00", 0, 4096, "E4 B8 AD"},
        {"malformed byte replaced", "66 FF 67 00", 0, 4096, "66 EF BF BD 67"},
        {"truncated character replaced", "61 E4 B8", 0, 4096, "61 EF BF BD"},
        {"cut before a character that does not fit", "E4 B8 AD E4 B8 AD 00", 0, 6, "E4 B8 AD"},
        {"exact fit", "E4 B8 AD E4 B8 AD 00", 0, 7, "E4 B8 AD E4 B8 AD"},
        {"ascii cut", "61 62 63 64 00", 0, 3, "61 62"},
        {"room for the NUL only", "61 00", 0, 1, ""},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> area = FromHex(c.area_hex);
        const std::vector<std::uint8_t> utf8 = FromHex(c.expected_hex);
        // Tested before the area is padded. ASCII cases run in whatever narrow encoding the host
        // has, since their lengths do not change.
        const bool ascii = std::all_of(area.begin(), area.end(), [](std::uint8_t b) { return b < 0x80; });
        // The cuts are counted in UTF-8 bytes; another narrow encoding has other lengths.
        if (!ascii && c.capacity < 4096 && !NarrowIsUtf8()) continue;
        // The table is in UTF-8 but the message is in the host's narrow encoding, so the
        // expectation is converted as well.
        const std::string narrow = NarrowFromUtf8(std::string(utf8.begin(), utf8.end()));
        const std::vector<std::uint8_t> expected(narrow.begin(), narrow.end());
        area.resize(kReplyAreaSize, 0);
        // Eight extra bytes of '#' behind the capacity reveal a write past the end.
        std::vector<char> message(c.capacity + 8, '#');
        const std::size_t length =
            vardex::session::ReplyTextToMessage(area.data(), area.size(), c.offset, message.data(), c.capacity);
        EXPECT_EQ(length, expected.size());
        EXPECT_EQ(Hex(std::vector<std::uint8_t>(message.begin(), message.begin() + length)), Hex(expected));
        EXPECT_EQ(message[length], '\0');
        EXPECT_EQ(message[c.capacity], '#');  // nothing past the buffer
    }
}

TEST(ReplyTextToMessage, FullAreasFitTheMessageBuffer) {
    struct Case {
        const char *name;
        std::string area;  // exactly 4096 bytes, no NUL
        std::string expected;
    };
    // Stops at 1365 characters, 4095 bytes, because one more would make 4098.
    std::string chinese_run;
    while (chinese_run.size() + 3 <= kReplyAreaSize) chinese_run += "\xE4\xB8\xAD";
    // The lone lead byte would turn into a three-byte replacement, but 4095 bytes are used and the
    // last one is for the NUL, so it disappears.
    const std::string chinese_area = chinese_run + "\xE4";                         // 1365 characters and a lone lead byte
    // 1 + 1364 * 3 = 4093 bytes fit; the last character would need 4096 of the 4095 available and
    // is left out.
    const std::string shifted_area = "a" + chinese_run.substr(0, 4095);             // 'a', 1365 characters
    // Each malformed byte becomes 3 bytes, so of 4096 only the first 1365 find room: 1365 * 3 =
    // 4095.
    const std::string replacement_run = [] {
        std::string s;
        for (int i = 0; i < 1365; ++i) s += "\xEF\xBF\xBD";
        return s;
    }();
    const std::vector<Case> cases = {
        {"ascii: 4095 wide units", std::string(kReplyAreaSize, 'a'), std::string(4095, 'a')},
        {"three-byte characters", chinese_area, chinese_run},
        {"cut inside a character", shifted_area, "a" + chinese_run.substr(0, 1364 * 3)},
        {"malformed bytes grow threefold", std::string(kReplyAreaSize, '\xFF'), replacement_run},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.area.size(), kReplyAreaSize);
        // These fill the buffer to its last UTF-8 byte: in another narrow encoding they are other lengths.
        const bool ascii = std::all_of(c.area.begin(), c.area.end(), [](char b) { return b > 0; });
        if (!ascii && !NarrowIsUtf8()) continue;
        std::vector<char> message(4096 + 8, '#');
        // The area has no NUL, so the conversion must stop at the given size or at the end of the
        // buffer.
        const std::size_t length = vardex::session::ReplyTextToMessage(
            reinterpret_cast<const std::uint8_t *>(c.area.data()), c.area.size(), 0, message.data(), 4096);
        EXPECT_EQ(std::string(message.data(), length), c.expected);
        EXPECT_EQ(message[length], '\0');
        EXPECT_EQ(message[4096], '#');
    }
}

TEST(PutMessageText, ReplacesAndAppendsWithinTheBuffer) {
    struct Case {
        const char *name;
        std::string initial;
        // Index where the text goes: 0 replaces the message, the length of `initial` appends to
        // it.
        std::size_t at;
        const char *text;
        std::size_t capacity;
        std::string expected;
    };
    // A capacity of 4 keeps 3 characters. In the split case 2 bytes are usable, so "a" stays and
    // the three-byte character is dropped. In a full buffer, index 3 has room for the NUL alone.
    const std::vector<Case> cases = {
        {"replace", "old", 0, "abc", 16, "abc"},
        {"append", "ab", 2, "cd", 16, "abcd"},
        {"cut", "", 0, "abcdef", 4, "abc"},
        {"cut before a split character", "", 0, "a\xE4\xB8\xAD", 3, "a"},
        {"full buffer unchanged", "abc", 3, "x", 4, "abc"},
        {"null text", "abc", 0, nullptr, 16, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> message(c.capacity + 4, '#');
        // Copies the NUL too; `initial` must therefore be shorter than the capacity.
        std::memcpy(message.data(), c.initial.c_str(), c.initial.size() + 1);
        const std::size_t length = vardex::session::PutMessageText(message.data(), c.capacity, c.at, c.text);
        EXPECT_EQ(std::string(message.data()), c.expected);
        // The return value is the length of the whole message, not of the added part: appending
        // "cd" to "ab" gives 4.
        EXPECT_EQ(length, c.expected.size());
        EXPECT_EQ(message[c.capacity], '#');
    }
}

}  // namespace
