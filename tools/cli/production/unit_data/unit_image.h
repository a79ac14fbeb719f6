// One unit's image: the job's image with that unit's field values placed,
// text fields filled in from them, then the checksums over the result.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/planning/image_source.h"
#include "field.h"
#include "field_encoding.h"

namespace vardex::cli::production {

// The value a pooled field has for one unit: its n in the pool, or the bytes
// the board already held there (keep-existing).
struct UnitValue {
    std::uint64_t n = 0;
    bool kept = false;
};

// The bytes of every field, in the fields' order. `values` has one entry per
// pooled field, in order; `date` is what {date} becomes (UTC YYYY-MM-DD).
// None with *error when a value does not fit its field.
std::optional<std::vector<ImagePiece>> PlaceFields(const ImageSource &base, const std::vector<Field> &fields,
                                                   const std::vector<UnitValue> &values, const std::string &date,
                                                   std::string *error);

// `base` with `patches` over it (inside its ranges); the ranges stay the same.
std::shared_ptr<const ImageSource> PatchedImage(std::shared_ptr<const ImageSource> base,
                                                std::vector<ImagePiece> patches);

}  // namespace vardex::cli::production
