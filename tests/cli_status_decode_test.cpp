// Status register bytes read apart into the common SPI NOR bit names, as
// text lines and as JSON.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/jobs/status_decode.h"

namespace vardex::cli {
namespace {

using ::testing::ElementsAreArray;

// Checks how raw status bytes, passed in the order SR1, SR2, SR3, become named bits.
// StatusDecodeLines gives a heading and one text line per register, with names running from the
// lowest bit up, and StatusDecodeJson gives an object per register. For example, 0x9c has bits 2,
// 3, 4 and 7 set, which shows as BP0, BP1, BP2 and SRP0.
TEST(CliStatusDecode, NamesEachBitOfSr1AndSr2AndShowsSr3Raw) {
    struct Case {
        std::vector<std::uint8_t> registers;
        std::vector<std::string> register_lines;
    } cases[] = {
        {{0x03}, {"SR1 0x03: BUSY=1 WEL=1 BP0=0 BP1=0 BP2=0 TB=0 SEC=0 SRP0=0"}},
        {{0x9c, 0x02},
         {"SR1 0x9c: BUSY=0 WEL=0 BP0=1 BP1=1 BP2=1 TB=0 SEC=0 SRP0=1",
          "SR2 0x02: SRP1=0 QE=1 LB1=0 LB2=0 LB3=0 CMP=0 SUS=0"}},
        {{0x60, 0xfb, 0x60},
         {"SR1 0x60: BUSY=0 WEL=0 BP0=0 BP1=0 BP2=0 TB=1 SEC=1 SRP0=0",
          "SR2 0xfb: SRP1=1 QE=1 LB1=1 LB2=1 LB3=1 CMP=1 SUS=1",
          "SR3 0x60: not decoded (differs between chips)"}},
        // Bit 2 of SR2 is reserved: set alone, no name lights up.
        {{0x00, 0x04}, {"SR1 0x00: BUSY=0 WEL=0 BP0=0 BP1=0 BP2=0 TB=0 SEC=0 SRP0=0",
                        "SR2 0x04: SRP1=0 QE=0 LB1=0 LB2=0 LB3=0 CMP=0 SUS=0"}},
    };
    for (const Case &c : cases) {
        const std::vector<std::string> lines = StatusDecodeLines(c.registers);
        // The extra line is the heading, which names the layout and is checked apart from the
        // register lines.
        ASSERT_EQ(lines.size(), c.register_lines.size() + 1);
        EXPECT_THAT(lines.front(), ::testing::HasSubstr(kStatusLayoutName));
        EXPECT_THAT(std::vector<std::string>(lines.begin() + 1, lines.end()), ElementsAreArray(c.register_lines));
    }
}

TEST(CliStatusDecode, JsonCarriesTheLayoutValuesAndBits) {
    // 0x21 sets bits 0 and 5, BUSY and TB; 0x40 sets bit 6, which is CMP in SR2 because reserved
    // bit 2 still takes up a position.
    const Json::Value decoded = StatusDecodeJson({0x21, 0x40, 0x60});
    EXPECT_EQ(decoded["layout"].asString(), kStatusLayoutName);
    EXPECT_THAT(decoded["note"].asString(), ::testing::HasSubstr("may differ"));
    EXPECT_EQ(decoded["SR1"]["value"].asInt(), 0x21);
    EXPECT_TRUE(decoded["SR1"]["BUSY"].asBool());
    EXPECT_TRUE(decoded["SR1"]["TB"].asBool());
    EXPECT_FALSE(decoded["SR1"]["WEL"].asBool());
    EXPECT_EQ(decoded["SR1"].size(), 9u);  // value and eight bits
    EXPECT_TRUE(decoded["SR2"]["CMP"].asBool());
    EXPECT_FALSE(decoded["SR2"]["SUS"].asBool());
    EXPECT_EQ(decoded["SR2"].size(), 8u);  // value and seven bits
    EXPECT_EQ(decoded["SR3"].getMemberNames(), std::vector<std::string>{"value"});
    EXPECT_EQ(decoded["SR3"]["value"].asInt(), 0x60);
    // A register that was not read is left out altogether, so a reader cannot mistake it for one
    // holding zero.
    EXPECT_FALSE(StatusDecodeJson({}).isMember("SR1"));
}

}  // namespace
}  // namespace vardex::cli
