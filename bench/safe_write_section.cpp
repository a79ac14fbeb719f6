// The safe write's cost beside its minimum, for 0%, 1%, 50% and 100% of the
// image's sectors changed, with the full verify and the touched one. The
// minimum moves the read-back, the changed sectors up and the touched
// sectors' check back (bytes), at the download rate of the same run (time),
// plus the programmer's own erase and program times under --timing realistic.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "host_files.h"
#include "measure.h"
#include "programmer.h"
#include "sections.h"
#include "vardex.h"

namespace vardex::bench {

namespace {

constexpr std::uint32_t kSector = VARDEX_SECTOR_SIZE;
// Datasheet-typical times of the simulator's --timing realistic, seconds.
constexpr double kSectorEraseSeconds = 0.045;
constexpr double kPageProgramSeconds = 0.0004;  // per 256-byte page

struct Measured {
    double seconds = -1;
    std::uint64_t moved = 0;  // read back + programmed + verified, bytes
};

class SafeWriteBench {
public:
    SafeWriteBench(const std::string &address, std::size_t size) : size_(size) {
        if (OpenDevice(&handle_, address.c_str()) != 0) CloseHandle();
        if (handle_) VardexSetTransferWindow(handle_, 16);
        const std::vector<char> random = RandomBytes(size, 21);
        base_.assign(random.begin(), random.end());
    }
    ~SafeWriteBench() { CloseHandle(); }
    bool ok() const { return handle_ != nullptr; }

    // The flash holds the base image; then the timed write of one with `changed` sectors differing.
    Measured Write(std::size_t changed, int verify) {
        Measured measured;
        if (!Put(base_, VARDEX_VERIFY_NONE, nullptr)) return measured;
        std::vector<std::uint8_t> image = base_;
        const std::size_t sectors = size_ / kSector;
        for (std::size_t i = 0; i < changed; ++i) {
            const std::size_t sector = i * sectors / changed;  // spread out
            image[sector * kSector] = static_cast<std::uint8_t>(~image[sector * kSector]);  // a bit must rise
        }
        VardexWriteResult result{};
        measured.seconds = TimeRun([&] { return Put(image, verify, &result); });
        measured.moved = result.bytes_read_back + result.bytes_programmed + result.bytes_verified;
        return measured;
    }

    // The download rate's time for `bytes`: one read of the whole image, scaled.
    double TransferSeconds(std::uint64_t bytes) {
        if (read_seconds_ < 0) {
            std::vector<char> buffer(size_);
            read_seconds_ = MedianOfFew([&] {
                return VardexReadToMem(handle_, buffer.data(), 0, static_cast<int>(size_), nullptr, nullptr) == 0;
            });
        }
        return read_seconds_ < 0 ? -1 : read_seconds_ * static_cast<double>(bytes) / static_cast<double>(size_);
    }

private:
    bool Put(const std::vector<std::uint8_t> &image, int verify, VardexWriteResult *result) {
        VardexWriteOptions options{};
        options.size = sizeof options;
        options.verify = verify;
        VardexWriteResult ignored{};
        VardexWriteResult *into = result ? result : &ignored;
        into->size = sizeof *into;
        return VardexWriteImage(handle_, 0, image.data(), static_cast<unsigned>(image.size()), &options, into,
                                nullptr) == 0;
    }
    void CloseHandle() {
        if (handle_) CloseDevice(&handle_);
        handle_ = nullptr;
    }

    CProgClient *handle_ = nullptr;
    std::size_t size_;
    std::vector<std::uint8_t> base_;
    double read_seconds_ = -1;
};

std::string Cell(double seconds, std::uint64_t bytes) {
    if (seconds < 0) return "failed";
    char text[64];
    std::snprintf(text, sizeof text, "%.1f ms, %.2f MiB", seconds * 1000, static_cast<double>(bytes) / (1 << 20));
    return text;
}

std::string Ratios(double seconds, double least_seconds, std::uint64_t bytes, std::uint64_t least_bytes) {
    if (seconds < 0 || least_seconds <= 0 || least_bytes == 0) return "failed";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f× time, %.2f× bytes", seconds / least_seconds,
                  static_cast<double>(bytes) / static_cast<double>(least_bytes));
    return text;
}

void Sweep(const std::string &timing, std::size_t size, bool realistic, Table *table) {
    const auto sim = Programmer::Sim({"--flash-size", "64M", "--timing", timing});
    if (!sim) {
        table->Add({"safe write: vardex-sim did not start", "", "", "", "", Verdict::Failed});
        return;
    }
    SafeWriteBench bench(sim->address(), size);
    if (!bench.ok()) {
        table->Add({"safe write: no connection to vardex-sim", "", "", "", "", Verdict::Failed});
        return;
    }
    const std::size_t sectors = size / kSector;
    for (const int percent : {0, 1, 50, 100}) {
        const std::size_t changed = std::max<std::size_t>(percent ? 1 : 0, sectors * percent / 100);
        const std::uint64_t changed_bytes = changed * kSector;
        const std::uint64_t least_bytes = size + 2 * changed_bytes;  // read-back, up, checked back
        std::fprintf(stderr, "bench: safe write %s, %d%% changed (%s)\n", SizeName(size).c_str(), percent,
                     timing.c_str());
        double device = 0;
        if (realistic) device = changed * (kSectorEraseSeconds + kSector / 256 * kPageProgramSeconds);
        for (const int verify : {VARDEX_VERIFY_FULL, VARDEX_VERIFY_TOUCHED}) {
            const Measured measured = bench.Write(changed, verify);
            const double transfer = bench.TransferSeconds(least_bytes);
            const double least = transfer < 0 ? -1 : transfer + device;
            table->Add({"safe write " + SizeName(size) + ", " + std::to_string(percent) + "% of sectors changed, verify " +
                            (verify == VARDEX_VERIFY_FULL ? "full" : "touched") +
                            (realistic ? ", --timing realistic" : ""),
                        Cell(measured.seconds, measured.moved), "minimum " + Cell(least, least_bytes),
                        Ratios(measured.seconds, least, measured.moved, least_bytes), "",
                        measured.seconds < 0 ? Verdict::Failed : Verdict::None});
        }
    }
}

}  // namespace

void MeasureSafeWrite(const Plan &plan, Table *table) {
    Sweep("off", plan.safe_write_size, false, table);
    Sweep("realistic", plan.safe_write_realistic_size, true, table);
}

}  // namespace vardex::bench
