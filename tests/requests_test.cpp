// Request encoders at the edge of the 4096-byte request area.
#include "protocol/requests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vardex::protocol::RequestArea;

TEST(RequestEncoders, ConfigTextFillsTheAreaAndNoMore) {
    RequestArea out{};
    // Twelve bytes surround the text, so 4084 + 12 = 4096. The last x sits at 4091, leaving four
    // bytes after it.
    EXPECT_EQ(vardex::protocol::EncodeConfigJson(out, std::string(4084, 'x')), 4096u);
    EXPECT_EQ(out[4091], 'x');
    EXPECT_EQ(out[4095], 0xA5);

    RequestArea untouched{};
    // One more byte would need 4097: the encoder returns 0 and must leave the area as it was.
    EXPECT_EQ(vardex::protocol::EncodeConfigJson(untouched, std::string(4085, 'x')), 0u);
    EXPECT_EQ(untouched, RequestArea{});
}

TEST(RequestEncoders, RangeReadNameFillsTheAreaAndNoMore) {
    // name + NUL + zero byte + start + length + header + tail
    RequestArea out{};
    // 8 bytes before the name, 4074 of name and 14 after it make 4096.
    EXPECT_EQ(vardex::protocol::EncodeReadRange(out, std::string(4074, 'n'), 0x01020304, -1),
              4096u);
    // The start is stored low byte first, and the length -1 as four 0xFF bytes.
    EXPECT_EQ(
        std::vector<std::uint8_t>(out.begin() + 8 + 4074, out.end()),
        (std::vector<std::uint8_t>{0, 0, 4, 3, 2, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0x5A, 0xA5}));

    RequestArea untouched{};
    EXPECT_EQ(vardex::protocol::EncodeReadRange(untouched, std::string(4075, 'n'), 0, 0), 0u);
    EXPECT_EQ(untouched, RequestArea{});
    EXPECT_EQ(vardex::protocol::EncodeVerify(untouched, std::string(4085, 'n')), 0u);
    EXPECT_EQ(untouched, RequestArea{});
}

}  // namespace
