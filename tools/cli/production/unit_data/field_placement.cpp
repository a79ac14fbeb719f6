/*
 * Checks where a job's fields lie and works out the flash sectors they touch. MisplacedField walks
 * the fields in order and returns the first problem it meets, testing each field's own bytes, then
 * its clash with earlier fields, then a checksum's range. Ranges are half-open, and the ones
 * checked must hold at least one byte, because the messages print their last byte as end minus
 * one.
 */
#include "field_placement.h"

#include <algorithm>

#include "cli/planning/numbers.h"

namespace vardex::cli::production {

namespace {

// Walks `next` forward to the first byte not yet covered. Wanting 0x1000 to 0x1020 from pieces
// 0x0F00 to 0x1010 and 0x1010 to 0x1100 moves it to 0x1010, then 0x1100, which is enough. After a
// gap the later pieces all start beyond `next`, so the answer is false; unsorted pieces would
// break this.
bool Covered(Range wanted, const std::vector<Range> &image) {
    std::uint64_t next = wanted.start;
    for (const Range &piece : image) {  // sorted, not overlapping
        if (piece.end() <= next || piece.start > next) continue;
        next = piece.end();
        if (next >= wanted.end()) return true;
    }
    return false;
}

// Ranges that only touch do not overlap: one ending at 4 and one starting at 4 fail the first
// test.
bool Overlap(Range a, Range b) { return a.start < b.end() && b.start < a.end(); }

std::string Where(Range range) { return Hex32(range.start) + ".." + Hex32(range.end() - 1); }

}  // namespace

std::optional<std::pair<int, std::string>> MisplacedField(const std::vector<Field> &fields,
                                                          const std::vector<Range> &image) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const Field &field = fields[i];
        Range at{field.address, field.size};
        if (!Covered(at, image)) {
            return std::make_pair(field.line, "the field '" + field.name + "' at " + Where(at) +
                                                  " lies outside the image the job programs");
        }
        // Looking only at earlier fields compares each pair once and puts the blame on the later
        // field's line.
        for (std::size_t j = 0; j < i; ++j) {
            if (Overlap(at, {fields[j].address, fields[j].size})) {
                return std::make_pair(field.line, "the field '" + field.name + "' at " + Where(at) + " overlaps '" +
                                                      fields[j].name + "'");
            }
        }
        if (field.kind != FieldKind::kChecksum) continue;
        Range over{field.over_start, field.over_length};
        if (!Covered(over, image)) {
            return std::make_pair(field.line, "the checksum '" + field.name + "' covers " + Where(over) +
                                                  ", outside the image the job programs");
        }
        // Writing the checksum would change the bytes it was computed from. Other fields may lie
        // in the range, and ranges of different checksums may overlap.
        if (Overlap(at, over)) {
            return std::make_pair(field.line, "the checksum '" + field.name + "' lies inside the range it covers");
        }
    }
    return std::nullopt;
}

std::vector<Range> FieldSectors(const std::vector<Field> &fields) {
    std::vector<Range> ranges;
    for (const Field &field : fields) ranges.push_back({field.address, field.size});
    // Fields come in job file order, so they are put in address order before they are turned into
    // sectors.
    std::sort(ranges.begin(), ranges.end(), [](Range a, Range b) { return a.start < b.start; });
    return SectorSpans(ranges);
}

}  // namespace vardex::cli::production
