/*
 * Serves image bytes by flash address from three interchangeable sources: a file reopened for each
 * request, pieces held in memory, and a filter that narrows another source. Each constructor fills
 * ranges_ and nothing here changes it later, so size() and Overlay() work from a fixed map.
 * Overlay() intersects the requested window with what the source holds and translates addresses
 * into buffer and source offsets. The factories at the end are the way in, since the concrete
 * classes are local.
 */
#include "image_source.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace vardex::cli {

namespace {

// The overlap of [a_start, a_end) and [b_start, b_end), or an empty range.
Range Overlap(std::uint64_t a_start, std::uint64_t a_end, std::uint64_t b_start, std::uint64_t b_end) {
    // [0x1000, 0x1100) and [0x10c0, 0x1200) give start 0x10c0 and length 0x40. The ends are
    // compared before subtracting, because disjoint ranges would wrap the unsigned length to a
    // huge value.
    std::uint64_t start = std::max(a_start, b_start), end = std::min(a_end, b_end);
    return end > start ? Range{start, end - start} : Range{start, 0};
}

class BinaryFile : public ImageSource {
public:
    BinaryFile(std::string path, std::uint64_t start, std::uint64_t size) : path_(std::move(path)), start_(start) {
        ranges_.push_back({start, size});
    }
    bool Overlay(std::uint64_t address, std::uint8_t *bytes, std::size_t length, std::string *error) const override {
        Range part = Overlap(address, address + length, ranges_[0].start, ranges_[0].end());
        if (part.length == 0) return true;
        // One open per piece: several programmers read the image at once.
        std::ifstream in(path_, std::ios::binary);
        // Flash addresses become file offsets here: with start_ 0x1000, a request at 0x1800 seeks
        // to 0x800. A request that begins below start_ reads from offset 0 and lands further into
        // the buffer.
        in.seekg(static_cast<std::streamoff>(part.start - start_));
        in.read(reinterpret_cast<char *>(bytes + (part.start - address)), static_cast<std::streamsize>(part.length));
        // A failed open or seek also ends here, since the read then yields a count of 0. After a
        // short read the buffer may already hold some new bytes.
        if (static_cast<std::uint64_t>(in.gcount()) != part.length) {
            *error = "cannot read " + path_ + " (did it change during the run?)";
            return false;
        }
        return true;
    }

private:
    std::string path_;
    std::uint64_t start_;
};

class Memory : public ImageSource {
public:
    explicit Memory(std::vector<ImagePiece> pieces) : pieces_(std::move(pieces)) {
        std::sort(pieces_.begin(), pieces_.end(),
                  [](const ImagePiece &a, const ImagePiece &b) { return a.address < b.address; });
        for (const ImagePiece &piece : pieces_) {
            // Empty pieces get no range. Adjacent pieces stay separate ranges, and overlapping
            // ones are not merged, so callers must pass pieces that do not overlap.
            if (!piece.bytes.empty()) ranges_.push_back({piece.address, piece.bytes.size()});
        }
    }
    bool Overlay(std::uint64_t address, std::uint8_t *bytes, std::size_t length, std::string *) const override {
        for (const ImagePiece &piece : pieces_) {
            Range part = Overlap(address, address + length, piece.address, piece.address + piece.bytes.size());
            if (part.length == 0) continue;
            std::memcpy(bytes + (part.start - address), piece.bytes.data() + (part.start - piece.address), part.length);
        }
        return true;
    }

private:
    std::vector<ImagePiece> pieces_;
};

class Clipped : public ImageSource {
public:
    Clipped(std::shared_ptr<const ImageSource> image, const std::vector<Range> &keep) : image_(std::move(image)) {
        for (const Range &range : image_->ranges()) {
            for (const Range &k : keep) {
                // One image range can yield several parts: 0x0 to 0x1000 against keeps of 0x100 to
                // 0x200 and 0x800 to 0x900 gives two.
                Range part = Overlap(range.start, range.end(), k.start, k.end());
                if (part.length) ranges_.push_back(part);
            }
        }
        std::sort(ranges_.begin(), ranges_.end(), [](const Range &a, const Range &b) { return a.start < b.start; });
    }
    bool Overlay(std::uint64_t address, std::uint8_t *bytes, std::size_t length, std::string *error) const override {
        std::vector<std::uint8_t> scratch;
        for (const Range &range : ranges_) {
            Range part = Overlap(address, address + length, range.start, range.end());
            if (part.length == 0) continue;
            // Scratch starts as the caller's own bytes, so whatever the inner image leaves alone
            // is copied back unchanged. If the inner call fails, this part of the caller's buffer
            // is untouched, though earlier parts are already written.
            scratch.assign(bytes + (part.start - address), bytes + (part.end() - address));
            if (!image_->Overlay(part.start, scratch.data(), scratch.size(), error)) return false;
            std::memcpy(bytes + (part.start - address), scratch.data(), scratch.size());
        }
        return true;
    }

private:
    std::shared_ptr<const ImageSource> image_;
};

}  // namespace

std::uint64_t ImageSource::size() const {
    std::uint64_t total = 0;
    for (const Range &range : ranges_) total += range.length;
    return total;
}

std::unique_ptr<ImageSource> BinaryFileImage(const std::string &path, std::uint64_t start, std::uint64_t size) {
    return std::make_unique<BinaryFile>(path, start, size);
}

std::unique_ptr<ImageSource> MemoryImage(std::vector<ImagePiece> pieces) {
    return std::make_unique<Memory>(std::move(pieces));
}

std::unique_ptr<ImageSource> ClippedImage(std::shared_ptr<const ImageSource> image, const std::vector<Range> &keep) {
    return std::make_unique<Clipped>(std::move(image), keep);
}

}  // namespace vardex::cli
