// The image of a write or verify, placed on the flash: one or more
// contiguous ranges of bytes at flash addresses. A binary file is read in
// pieces as they are needed, never whole; a text image (or stdin) is held
// as its parsed segments.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/planning/flash_range.h"

namespace vardex::cli {

class ImageSource {
public:
    virtual ~ImageSource() = default;
    // Sorted by address, not overlapping.
    const std::vector<Range> &ranges() const { return ranges_; }
    std::uint64_t size() const;  // bytes in all ranges
    // Overwrites the bytes of [address, address + length) that the image
    // holds; the others are left as they are. false: *error says why.
    virtual bool Overlay(std::uint64_t address, std::uint8_t *bytes, std::size_t length,
                         std::string *error) const = 0;

protected:
    std::vector<Range> ranges_;
};

// A binary file whose byte 0 goes to `start`.
std::unique_ptr<ImageSource> BinaryFileImage(const std::string &path, std::uint64_t start, std::uint64_t size);

// Bytes held in memory, each run at its address.
struct ImagePiece {
    std::uint64_t address = 0;
    std::vector<std::uint8_t> bytes;
};
std::unique_ptr<ImageSource> MemoryImage(std::vector<ImagePiece> pieces);

// Only the bytes of `image` inside `keep` (sorted, not overlapping).
std::unique_ptr<ImageSource> ClippedImage(std::shared_ptr<const ImageSource> image, const std::vector<Range> &keep);

}  // namespace vardex::cli
