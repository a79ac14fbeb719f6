/*
 * Counts the values a pooled field can hand out and writes the definition text by which stations
 * compare a shared pool.
 */
#include "field.h"

#include <cstdint>

namespace vardex::cli::production {

std::uint64_t Field::count() const {
    switch (kind) {
        case FieldKind::kCounter:
        case FieldKind::kMac: {
            if (end < start) return 0;
            // Both ends count: 1..10 step 4 gives 9 / 4 = 2 steps, so 3 values (1, 5, 9). The step
            // must not be 0.
            std::uint64_t steps = (end - start) / step;
            return steps == UINT64_MAX ? steps : steps + 1;  // a whole 64-bit range: one short, never 0
        }
        case FieldKind::kList: return entries.size();
        default: return 0;
    }
}

// Address, size and number format are left out, so jobs that write the same numbers differently
// can still share a pool.
std::string Field::Definition() const {
    switch (kind) {
        case FieldKind::kCounter:
            return std::string("counter ") + std::to_string(start) + ".." + std::to_string(end) + " step " +
                   std::to_string(step);
        case FieldKind::kMac:
            return "mac " + std::to_string(start) + ".." + std::to_string(end) + " step " + std::to_string(step);
        case FieldKind::kList: return "list of " + std::to_string(entries.size()) + " sha256 " + list_digest;
        default: return FieldKindName(kind);
    }
}

const char *FieldKindName(FieldKind kind) {
    switch (kind) {
        case FieldKind::kCounter: return "counter";
        case FieldKind::kMac: return "mac";
        case FieldKind::kList: return "list";
        case FieldKind::kText: return "text";
        case FieldKind::kChecksum: return "checksum";
    }
    return "counter";
}

}  // namespace vardex::cli::production
