/*
 * Keeps the bytes an erase would lose in one checksummed file per programmer address. Save encodes
 * the whole set and swaps it in through a temporary file; Load reads it back and accepts it only
 * if Decode finds it complete; Drop removes it. The object holds just the directory and the path,
 * so each call works from what is on disk. An empty path means the journal is off.
 */
#include "files/write_journal.h"

#include <algorithm>
#include <cstdio>

#include "runtime/platform/platform.h"

namespace vardex::files {

using platform::HostFile;

namespace {

// The file: the magic, the entry count (32-bit big-endian), each entry as
// address and length (32-bit big-endian each) and its bytes, then a 32-bit
// big-endian FNV-1a sum of everything before it.
constexpr char kMagic[] = "vardex-saved-bytes 1\n";
// Leaves out the terminating zero of the literal, which is not written to the file.
constexpr std::size_t kMagicSize = sizeof kMagic - 1;
// A journal holds at most a few sectors; anything larger is not one of ours.
constexpr long long kLargestJournal = 64ll << 20;

std::uint32_t Fnv1a(const std::vector<std::uint8_t> &bytes, std::size_t count) {
    std::uint32_t sum = 2166136261u;
    for (std::size_t i = 0; i < count; ++i) sum = (sum ^ bytes[i]) * 16777619u;
    return sum;
}

// Keeps the low 32 bits only, so addresses and lengths must stay below 4 GiB to survive a round
// trip.
void PutBe32(std::vector<std::uint8_t> &out, std::uint64_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The caller must make sure that four bytes are there. The casts come before the shifts because a
// byte promoted to int could overflow when shifted by 24.
std::uint32_t GetBe32(const std::vector<std::uint8_t> &in, std::size_t at) {
    return static_cast<std::uint32_t>(in[at]) << 24 | static_cast<std::uint32_t>(in[at + 1]) << 16 |
           static_cast<std::uint32_t>(in[at + 2]) << 8 | in[at + 3];
}

std::vector<std::uint8_t> Encode(const std::vector<SavedBytes> &saved) {
    std::vector<std::uint8_t> out(kMagic, kMagic + kMagicSize);
    PutBe32(out, saved.size());
    for (const SavedBytes &entry : saved) {
        PutBe32(out, entry.address);
        PutBe32(out, entry.bytes.size());
        out.insert(out.end(), entry.bytes.begin(), entry.bytes.end());
    }
    // The sum is computed before PutBe32 appends anything, so it covers exactly the bytes ahead of
    // it. One entry of 12 bytes gives a file of 21 + 4 + 8 + 12 + 4 = 49 bytes.
    PutBe32(out, Fnv1a(out, out.size()));
    return out;
}

// Appends to *saved as it goes and may leave some entries there when it returns false; Load clears
// them.
bool Decode(const std::vector<std::uint8_t> &in, std::vector<SavedBytes> *saved) {
    // The 8 are the count and the sum, the least that follows the magic; this also makes the fixed
    // reads below stay in range.
    if (in.size() < kMagicSize + 8 || !std::equal(kMagic, kMagic + kMagicSize, in.begin())) return false;
    const std::size_t body = in.size() - 4;
    if (GetBe32(in, body) != Fnv1a(in, body)) return false;
    std::size_t at = kMagicSize;
    const std::uint32_t count = GetBe32(in, at);
    at += 4;
    for (std::uint32_t i = 0; i < count; ++i) {
        // `at` never passes `body`, so the subtraction cannot wrap. Comparing what is left, rather
        // than at + length, also avoids an overflow with a huge length.
        if (body - at < 8) return false;
        SavedBytes entry;
        entry.address = GetBe32(in, at);
        const std::size_t length = GetBe32(in, at + 4);
        at += 8;
        if (body - at < length) return false;
        entry.bytes.assign(in.begin() + static_cast<long>(at), in.begin() + static_cast<long>(at + length));
        at += length;
        saved->push_back(std::move(entry));
    }
    // Leftover bytes after the last entry make the file invalid even when the sum matches.
    return at == body;
}

}  // namespace

WriteJournal::WriteJournal(const std::string &directory, const std::string &programmer_address)
    : directory_(directory) {
    if (!directory.empty()) path_ = directory + "/" + programmer_address + ".saved";
}

bool WriteJournal::Load(std::vector<SavedBytes> *saved, std::string *error) const {
    saved->clear();
    // A journal that is off or has no file is a success with nothing waiting, not an error.
    if (!enabled() || !platform::FileExists(path_.c_str())) return true;
    HostFile file;
    const long long size = file.Open(path_.c_str(), HostFile::Mode::Read) ? file.Length() : -1;
    // Checked before the buffer is allocated, so an oversized file cannot demand its size in
    // memory.
    if (size < 0 || size > kLargestJournal) {
        *error = path_ + ": saved bytes cannot be read (" + (file.error().empty() ? "size" : file.error()) + ")";
        return false;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (file.Read(bytes.data(), bytes.size()) != size || !Decode(bytes, saved)) {
        saved->clear();
        *error = path_ + ": saved bytes are not whole; remove the file only if you know the flash holds them";
        return false;
    }
    return true;
}

// Call it only when enabled(): unlike Load and Drop it does not test for an empty path.
bool WriteJournal::Save(const std::vector<SavedBytes> &saved, std::string *error) const {
    // The process id keeps two processes from writing the same temporary file.
    const std::string temporary = path_ + "." + std::to_string(platform::ProcessId()) + ".tmp";
    const std::vector<std::uint8_t> bytes = Encode(saved);
    HostFile file;
    // The contents must be flushed before the file is put in place; otherwise a crash could leave
    // the final name on incomplete data.
    bool ok = file.Open(temporary.c_str(), HostFile::Mode::CreateWrite) && file.Write(bytes.data(), bytes.size()) &&
              file.Sync();
    // Copied before Close, so that closing cannot change the text that gets reported.
    const std::string why = file.error();
    file.Close();
    // The directory is synced last to make the replacement itself durable. If only that fails, the
    // new set may already be in place although false is returned.
    ok = ok && platform::ReplaceFile(temporary.c_str(), path_.c_str()) && platform::SyncDirectory(directory_.c_str());
    if (!ok) {
        platform::RemoveFile(temporary.c_str());
        *error = path_ + ": cannot save the bytes an erase would lose" + (why.empty() ? "" : " (" + why + ")");
    }
    return ok;
}

bool WriteJournal::Drop(std::string *error) const {
    if (!enabled() || !platform::FileExists(path_.c_str())) return true;
    // Without the directory sync a removed file could reappear after a power loss, and Load would
    // then offer old bytes as still waiting.
    if (platform::RemoveFile(path_.c_str()) && platform::SyncDirectory(directory_.c_str())) return true;
    *error = path_ + ": cannot be removed";
    return false;
}

std::string SavedRangesText(const std::vector<SavedBytes> &saved) {
    std::string text;
    for (const SavedBytes &entry : saved) {
        char at[16];
        // Eight digits is the minimum width; a 32-bit address from the file gives ten characters,
        // which fits the buffer.
        std::snprintf(at, sizeof at, "0x%08llX", static_cast<unsigned long long>(entry.address));
        text += (text.empty() ? "" : ", ") + std::to_string(entry.bytes.size()) + " bytes at " + at;
    }
    return text;
}

}  // namespace vardex::files
