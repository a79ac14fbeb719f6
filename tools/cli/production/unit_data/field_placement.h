// Where a job's fields may go: inside the image the job programs (every
// byte of a field and of a checksum's range is one the write sends), never
// on top of each other, and a checksum never over itself. Pure.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/planning/flash_range.h"
#include "field.h"

namespace vardex::cli::production {

// The first misplaced field: its line and why; none when all are placed well.
std::optional<std::pair<int, std::string>> MisplacedField(const std::vector<Field> &fields,
                                                          const std::vector<Range> &image);

// The sectors (kSectorSize) that hold any field's bytes, merged.
std::vector<Range> FieldSectors(const std::vector<Field> &fields);

}  // namespace vardex::cli::production
