// Turning IMAGE into what write and verify program or compare: a binary
// file at --start (read in pieces later), stdin ("-"), or a HEX or
// S-record file parsed into its ranges. A binary file that holds HEX or
// S-record text is refused unless --format bin says so.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "image_source.h"
#include "invocation.h"

namespace vardex::cli {

struct LoadedImage {
    std::shared_ptr<const ImageSource> image;
    bool binary_file = false;   // inv.path itself, byte 0 at `start`
    std::uint64_t file_size = 0;  // the binary's bytes (0 for text images)
    std::string sha256;         // of the file (or of stdin) as given
};

// `binary_length` bounds a binary image (verify --length); nullopt: all of
// it. nullopt on a usage error, with the reason in *error.
std::optional<LoadedImage> LoadImage(const Invocation &inv, std::uint64_t chip_limit,
                                     std::optional<std::uint64_t> binary_length, std::string *error);

}  // namespace vardex::cli
