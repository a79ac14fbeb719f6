// ERASE, WRITE, READ and VERIFY: the commands that act on the flash contents.
#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "device_model.h"
#include "protocol/frame.h"
#include "protocol/layout_text.h"
#include "remote_name.h"
#include "reply.h"
#include "timing.h"

namespace vardex::sim {

namespace protocol = vardex::protocol;

namespace {

using protocol::kRomLayoutName;
using protocol::kVerifyLayoutName;
using protocol::LayoutLine;

// The size is passed along because names in a payload have no terminator.
std::string NameOf(const std::uint8_t *bytes, std::size_t size) {
    return std::string(reinterpret_cast<const char *>(bytes), size);
}

// The second number is a length, not an end address.
std::string RangeText(std::uint64_t start, std::uint64_t length) {
    return HexAddress(start) + "+" + HexAddress(length);
}

// First address in [start, start + length) where the flash differs from the
// file whose byte 0 lies at file_start; bytes the file lacks count as differing.
// -1 when all match.
long long FirstDifference(const Flash &flash, std::uint64_t start, std::uint64_t length,
                          std::uint64_t file_start, const std::vector<std::uint8_t> &file) {
    // The range is taken in three parts: before the file, covered by it, and after it. Take 0x200
    // bytes at 0x1000 and a file of 0x900 bytes at 0x800. The file ends at 0x1100, so 0x100 bytes
    // are compared, and if they match, the answer is 0x1100, the first address the file lacks.
    const std::uint64_t end = start + length;
    if (start < file_start) return static_cast<long long>(start);
    const std::uint64_t covered_end = std::min<std::uint64_t>(end, file_start + file.size());
    if (start < covered_end) {
        const std::uint8_t *flash_begin = flash.data() + start;
        const std::uint8_t *file_begin = file.data() + (start - file_start);
        const auto diff = std::mismatch(flash_begin, flash_begin + (covered_end - start), file_begin);
        if (diff.first != flash_begin + (covered_end - start))
            return static_cast<long long>(start + static_cast<std::uint64_t>(diff.first - flash_begin));
    }
    // The maximum matters when the file ends before the range begins: a file covering 0..0xFF and
    // a range from 0x1000 must report 0x1000, not 0x100.
    return covered_end < end ? static_cast<long long>(std::max(covered_end, start)) : -1;
}

std::string MismatchText(long long address, std::uint64_t file_start, std::size_t file_size,
                         const std::string &name) {
    const auto a = static_cast<std::uint64_t>(address);
    std::string text = "verify mismatch at " + HexAddress(a);
    // Tells missing file bytes from differing ones. The test against file_start comes first
    // because the unsigned subtraction would wrap for a lower address.
    if (a < file_start || a - file_start >= file_size) text += " (not in " + Printable(name) + ")";
    return text;
}

}  // namespace

// An empty payload erases the whole chip; eight bytes give a big-endian start and length. The busy
// time is set on success alone, so a refusal carries none from here.
Answer DeviceModel::OnErase(const Request &request) {
    std::string error;
    if (request.size == 0) {
        if (!flash_.Erase(0, flash_.size(), &error)) return TextAnswer(kBadArgument, error);
        Answer answer = TextAnswer(kDone, fmt::format("chip erased, {} bytes", flash_.size()));
        answer.busy = ChipEraseTime(flash_.size());
        return answer;
    }
    if (request.size != 8) return TextAnswer(kMalformed, "ERASE takes no payload, or start and length");
    const std::uint32_t start = protocol::GetBe32(request.payload);
    const std::uint32_t length = protocol::GetBe32(request.payload + 4);
    // Both numbers must be whole sectors: start 0x1800 is refused because it lies 0x800 into one.
    // A length of 0 passes and changes nothing, so it does not stand for a chip erase.
    if (start % kSectorSize || length % kSectorSize)
        return TextAnswer(kBadArgument, "erase range " + RangeText(start, length) + " is not 4096-aligned");
    if (!flash_.Contains(start, length))
        return TextAnswer(kBadArgument, "erase range " + RangeText(start, length) + " lies outside the flash of " +
                                            HexAddress(flash_.size()) + " bytes");
    if (!flash_.Erase(start, length, &error)) return TextAnswer(kBadArgument, error);
    Answer answer = TextAnswer(kDone, fmt::format("erased {} bytes at {}", length, HexAddress(start)));
    answer.busy = SectorEraseTime(length);
    return answer;
}

// Programs the session's current file, which has to exist but need not be complete. Without a
// payload, all stored bytes go to the start given at creation; with one, the payload's start
// replaces it. The rom.layout check applies to the second form.
Answer DeviceModel::OnWrite(const Request &request) {
    if (request.size != 0 && request.size != 8)
        return TextAnswer(kMalformed, "WRITE takes no payload, or start and length");
    const std::string &name = request.session.current_file;
    if (name.empty()) return TextAnswer(kOutOfSequence, "no current file: send CMD_CREATE_FILE first");
    const StoredFile *file = files_.Find(name);
    if (!file) return TextAnswer(kNoSuchFile, "current file " + Printable(name) + " no longer exists");
    if (request.size == 0) return ProgramFromFile(name, file->start, file->data.size(), file->data);

    // These two are little-endian, unlike the numbers of ERASE and CREATE_FILE. The bytes 00 00 10
    // 00 mean 0x100000 here and 0x1000 there.
    const std::uint32_t start = protocol::GetLe32(request.payload);
    const std::uint32_t length = protocol::GetLe32(request.payload + 4);
    // A range longer than the file is cut to the file: asking for 0x2000 bytes with 0x1800 stored
    // programs 0x1800 and leaves the rest of the range untouched.
    const std::uint64_t programmed = std::min<std::uint64_t>(length, file->data.size());
    if (!flash_.Contains(start, programmed))
        return TextAnswer(kBadArgument, "write range " + RangeText(start, programmed) + " lies outside the flash of " +
                                            HexAddress(flash_.size()) + " bytes");
    // Takes both lengths: the requested one must match the Mura region exactly, while the
    // programmed one decides which protected regions are touched.
    if (Answer refused = CheckRomLayout(start, length, programmed); refused.status != kDone) return refused;
    return ProgramFromFile(name, start, programmed, file->data);
}

// Always programs from byte 0 of data, so length must not exceed data.size(); both calls in
// OnWrite keep to that. The flash is not erased first, so bits that are already 0 stay 0.
Answer DeviceModel::ProgramFromFile(const std::string &name, std::uint64_t start, std::uint64_t length,
                                    const std::vector<std::uint8_t> &data) {
    // OnWrite has checked a ranged write already, but the form without a payload relies on this
    // test.
    if (!flash_.Contains(start, length))
        return TextAnswer(kBadArgument, Printable(name) + " at " + RangeText(start, length) +
                                            " does not fit the flash of " + HexAddress(flash_.size()) + " bytes");
    std::string error;
    if (!flash_.Program(start, data.data(), static_cast<std::size_t>(length), &error))
        return TextAnswer(kBadArgument, error);
    Answer answer =
        TextAnswer(kDone, fmt::format("programmed {} bytes of {} at {}", length, Printable(name), HexAddress(start)));
    answer.busy = ProgramTime(length);
    return answer;
}

// The layout is parsed afresh on every call, so a newly uploaded one counts from the next command
// on. *refusal is written on failure only.
bool DeviceModel::ReadLayout(const char *name, std::vector<LayoutLine> *lines, Answer *refusal) const {
    const StoredFile *file = files_.Find(name);
    if (!file) {
        *refusal = TextAnswer(kNoSuchFile, std::string("no such file: ") + name);
        return false;
    }
    std::string error;
    if (protocol::ParseLayout(file->data.data(), file->data.size(), lines, &error)) return true;
    *refusal = TextAnswer(kBadArgument, std::string(name) + ": " + error);
    return false;
}

// With a "rom.layout" on the programmer, a ranged write must be its Mura region
// and must not touch a ReadOnly or Header region. The Header line ends at the
// header end itself, the first Mura address, so it is read as exclusive there.
Answer DeviceModel::CheckRomLayout(std::uint32_t start, std::uint32_t length, std::uint64_t programmed) const {
    std::vector<LayoutLine> lines;
    // Without a rom.layout there is nothing to enforce, so its absence becomes kDone, which
    // OnWrite takes as permission. A layout that exists but does not parse still blocks the write.
    if (Answer refused; !ReadLayout(kRomLayoutName, &lines, &refused))
        return refused.status == kNoSuchFile ? TextAnswer(kDone, "") : refused;
    const auto mura = std::find_if(lines.begin(), lines.end(), [](const LayoutLine &l) { return l.name == "Mura"; });
    if (mura == lines.end()) return TextAnswer(kBadArgument, "rom.layout has no Mura region");
    // The end is inclusive and comes from the requested length: start 0x10000 with length 0x8000
    // gives 0x17FFF, which must equal the region's end.
    const std::uint32_t last = start + length - 1;  // 32-bit, as the layout writes it
    if (mura->start != start || mura->end != last)
        return TextAnswer(kBadArgument, "write range " + HexAddress(start) + ".." + HexAddress(last) +
                                            " is not the Mura region " + HexAddress(mura->start) + ".." +
                                            HexAddress(mura->end) + " of rom.layout");
    // An empty file programs nothing. Going on would make final one less than start, and for start
    // 0 it would wrap to the highest 64-bit value and seem to touch every region.
    if (programmed == 0) return TextAnswer(kDone, "");
    const std::uint64_t first = start, final = start + programmed - 1;
    for (const LayoutLine &line : lines) {
        const bool header = line.name == "Header";
        if (!header && line.name != "ReadOnly") continue;
        // An exclusive end of 0 means an empty header; subtracting 1 would wrap and protect all
        // 32-bit addresses.
        if (header && line.end == 0) continue;
        const std::uint64_t region_end = header ? line.end - 1u : line.end;
        // Skips regions wholly after or before the write. The last test drops empty ones, such as
        // a Header from 0x1000 to 0x1000, whose region_end is 0xFFF.
        if (line.start > final || region_end < first || line.start > region_end) continue;
        // Names the lowest protected address the write would hit, which is either its own start or
        // the region's.
        return TextAnswer(kReadOnly, HexAddress(std::max<std::uint64_t>(first, line.start)) + " lies in the " +
                                         line.name + " region " + HexAddress(line.start) + ".." +
                                         HexAddress(region_end) + " of rom.layout");
    }
    return TextAnswer(kDone, "");
}

// READ name (whole flash) or READ name NUL 0 start length (little-endian).
Answer DeviceModel::OnRead(const Request &request) {
    // Copies flash contents into a file on the programmer; the client fetches them with READ_FILE.
    // The session is not touched, so its current file stays the target of WRITE_FILE and WRITE.
    const std::uint8_t *p = request.payload;
    const std::size_t n = request.size;
    const void *nul = std::memchr(p, 0, n);
    std::string name;
    std::uint64_t start = 0, length = flash_.size();
    if (!nul) {
        name = NameOf(p, n);
    } else {
        // The first NUL must sit exactly ten bytes before the end, so zeros within the numbers do
        // no harm. For "dump.bin" the payload has 18 bytes: name at 0..7, NUL at 8, 0 at 9, start
        // at 10 and length at 14.
        if (n < 10 || nul != p + n - 10 || p[n - 9] != 0)
            return TextAnswer(kMalformed, "READ takes a name, or a name, NUL, 0, start and length");
        name = NameOf(p, n - 10);
        start = protocol::GetLe32(p + n - 8);
        length = protocol::GetLe32(p + n - 4);
    }
    if (std::string why = CheckRemoteName(name); !why.empty()) return TextAnswer(kBadArgument, why);
    if (!flash_.Contains(start, length))
        return TextAnswer(kBadArgument, "read range " + RangeText(start, length) + " lies outside the flash of " +
                                            HexAddress(flash_.size()) + " bytes");
    // Replaces any file of that name. The range's start becomes the file's start, so a later
    // VERIFY by name compares it with the same place in the flash.
    if (std::string why = files_.Put(name, static_cast<std::uint32_t>(start), flash_.data() + start,
                                     static_cast<std::size_t>(length));
        !why.empty())
        return TextAnswer(kBadArgument, why);
    return TextAnswer(kDone, fmt::format("read {} bytes at {} into {}", length, HexAddress(start), Printable(name)));
}

// VERIFY name, or VERIFY start count-of-windows name (big-endian) driven by
// "verify.layout". Names hold no NUL and the long form always does (in its
// numbers), which tells the two apart.
Answer DeviceModel::OnVerify(const Request &request) {
    const std::uint8_t *p = request.payload;
    const std::size_t n = request.size;
    if (!std::memchr(p, 0, n)) {
        const std::string name = NameOf(p, n);
        if (std::string why = CheckRemoteName(name); !why.empty()) return TextAnswer(kBadArgument, why);
        const StoredFile *file = files_.Find(name);
        if (!file) return TextAnswer(kNoSuchFile, "no such file: " + Printable(name));
        if (!flash_.Contains(file->start, file->data.size()))
            return TextAnswer(kBadArgument, Printable(name) + " at " + RangeText(file->start, file->data.size()) +
                                                " does not fit the flash");
        // The file is compared at its own start and over its own size, so the flash outside it is
        // not looked at.
        const long long diff = FirstDifference(flash_, file->start, file->data.size(), file->start, file->data);
        if (diff >= 0) return TextAnswer(kVerifyMismatch, MismatchText(diff, file->start, file->data.size(), name));
        return TextAnswer(kDone, fmt::format("verified {} bytes of {} at {}", file->data.size(), Printable(name),
                                             HexAddress(file->start)));
    }
    if (n < 12) return TextAnswer(kMalformed, "VERIFY takes a name, or start, length, count and a name");
    // The name follows twelve bytes of numbers, with the start at offset 0 and the count at 8.
    const std::string name = NameOf(p + 12, n - 12);
    if (std::string why = CheckRemoteName(name); !why.empty()) return TextAnswer(kBadArgument, why);
    return VerifyWindows(protocol::GetBe32(p), protocol::GetBe32(p + 8), name);
}

// start is the flash address of the file's byte 0, while the windows hold absolute flash
// addresses. With start 0x1000, a window at 0x2000 is compared from file byte 0x1000 on.
Answer DeviceModel::VerifyWindows(std::uint32_t start, std::uint32_t count, const std::string &name) const {
    const StoredFile *file = files_.Find(name);
    if (!file) return TextAnswer(kNoSuchFile, "no such file: " + Printable(name));
    std::vector<LayoutLine> windows;
    if (Answer refused; !ReadLayout(kVerifyLayoutName, &windows, &refused)) return refused;
    // Kept from before the cut so that the refusal can tell an empty layout from a count of 0.
    const std::size_t listed = windows.size();
    // The first count windows are checked; a count above the number listed means all of them.
    if (windows.size() > count) windows.resize(count);
    // A check of nothing must not read as a verified image.
    if (windows.empty())
        return TextAnswer(kBadArgument, fmt::format("nothing to verify: verify.layout lists {} windows, {} asked for",
                                                    listed, count));
    std::uint64_t bytes = 0;
    for (const LayoutLine &w : windows) {
        // Window ends are inclusive, so 0..0xFFF is 0x1000 bytes. The order test comes first
        // because the subtraction would wrap for a reversed window, and the 64-bit type keeps the
        // + 1 from overflowing for 0..0xFFFFFFFF.
        if (w.end < w.start || !flash_.Contains(w.start, std::uint64_t{w.end} - w.start + 1))
            return TextAnswer(kBadArgument, "verify.layout window " + HexAddress(w.start) + ".." + HexAddress(w.end) +
                                                " is not a range of the flash");
        const std::uint64_t length = std::uint64_t{w.end} - w.start + 1;
        const long long diff = FirstDifference(flash_, w.start, length, start, file->data);
        // The first mismatch ends the command, so later windows remain unchecked. A window
        // reaching beyond the file counts as a mismatch too.
        if (diff >= 0) return TextAnswer(kVerifyMismatch, MismatchText(diff, start, file->data.size(), name));
        bytes += length;
    }
    return TextAnswer(kDone, fmt::format("verified {} windows, {} bytes of {}", windows.size(), bytes, Printable(name)));
}

}  // namespace vardex::sim
