/*
 * Turns raw status register bytes into text lines or JSON. Both outputs walk the same table from
 * CommonStatusBits and match its 1-based register numbers against the 0-based index of the byte,
 * so a name added to the table appears in both. Registers without table entries keep their raw
 * value.
 */
#include "status_decode.h"

#include <cstdio>

namespace vardex::cli {

const char *const kStatusLayoutName = "common SPI NOR layout";

namespace {

constexpr const char *kNote = "bit names follow the common SPI NOR layout; a specific chip may differ";
constexpr int kDecodedRegisters = 2;  // SR1 and SR2; SR3 and later are shown raw

std::string RegisterName(std::size_t index) { return "SR" + std::to_string(index + 1); }

std::string Hex8(std::uint8_t value) {
    // Room for "0xff" and its terminator, with some to spare.
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", value);
    return text;
}

}  // namespace

const std::vector<StatusBit> &CommonStatusBits() {
    // Built on the first call and shared afterwards, so the returned reference stays valid while
    // the program runs.
    static const std::vector<StatusBit> kBits = {
        {1, 0, "BUSY", "write or erase in progress"},
        {1, 1, "WEL", "write enable latch"},
        {1, 2, "BP0", "block protect bit 0"},
        {1, 3, "BP1", "block protect bit 1"},
        {1, 4, "BP2", "block protect bit 2"},
        {1, 5, "TB", "protected blocks counted from the bottom"},
        {1, 6, "SEC", "block protect counts 4 KiB sectors"},
        {1, 7, "SRP0", "status register protect 0"},
        {2, 0, "SRP1", "status register protect 1"},
        {2, 1, "QE", "quad SPI enabled"},
        {2, 3, "LB1", "security register 1 locked"},
        {2, 4, "LB2", "security register 2 locked"},
        {2, 5, "LB3", "security register 3 locked"},
        {2, 6, "CMP", "block protect complemented"},
        {2, 7, "SUS", "erase or program suspended"},
    };
    return kBits;
}

std::vector<std::string> StatusDecodeLines(const std::vector<std::uint8_t> &registers) {
    std::vector<std::string> lines = {std::string("Status registers (") + kNote + "):"};
    for (std::size_t index = 0; index < registers.size(); ++index) {
        std::string line = RegisterName(index) + " " + Hex8(registers[index]) + ":";
        // The table has no entries past SR2, so the loop below adds nothing to such a line.
        if (index >= kDecodedRegisters) line += " not decoded (differs between chips)";
        for (const StatusBit &bit : CommonStatusBits()) {
            if (bit.register_number != static_cast<int>(index) + 1) continue;
            // Shift binds tighter than &: for SR1 = 0x1c, bit 2 gives 0x1c >> 2 = 7, and 7 & 1 =
            // 1, so BP0=1.
            line += std::string(" ") + bit.name + "=" + ((registers[index] >> bit.bit & 1) ? "1" : "0");
        }
        lines.push_back(line);
    }
    return lines;
}

Json::Value StatusDecodeJson(const std::vector<std::uint8_t> &registers) {
    Json::Value decoded(Json::objectValue);
    decoded["layout"] = kStatusLayoutName;
    decoded["note"] = kNote;
    for (std::size_t index = 0; index < registers.size(); ++index) {
        Json::Value fields(Json::objectValue);
        fields["value"] = registers[index];
        // Registers past SR2 match no entry and keep "value" alone; an empty list gives just
        // layout and note.
        for (const StatusBit &bit : CommonStatusBits()) {
            if (bit.register_number == static_cast<int>(index) + 1)
                fields[bit.name] = (registers[index] >> bit.bit & 1) != 0;
        }
        decoded[RegisterName(index)] = fields;
    }
    return decoded;
}

}  // namespace vardex::cli
