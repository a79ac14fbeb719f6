/*
 * Builds one unit's field bytes in three passes and lays them over an image whose source stays
 * unchanged. Pooled fields are encoded first and leave their text in a map, texts are expanded
 * from that map, and checksums come last because they read the bytes of the others. Each checksum
 * reads through a temporary patched image. A failure in any pass returns no pieces at all.
 */
#include "unit_image.h"

#include <algorithm>
#include <map>

namespace vardex::cli::production {

namespace {

class Patched : public ImageSource {
public:
    Patched(std::shared_ptr<const ImageSource> base, std::vector<ImagePiece> patches)
        : base_(std::move(base)), patches_(std::move(patches)) {
        // Reads base_, since the parameter has been moved from by now.
        ranges_ = base_->ranges();
    }

    bool Overlay(std::uint64_t address, std::uint8_t *bytes, std::size_t length, std::string *error) const override {
        if (!base_->Overlay(address, bytes, length, error)) return false;
        // Patches go on after the base in list order, so where two overlap the later one wins. For
        // 16 bytes read at 0x100 and an 8-byte patch at 0x10C, from is 0x10C and to is 0x110: the
        // patch's first 4 bytes land at offset 12.
        for (const ImagePiece &patch : patches_) {
            std::uint64_t from = std::max(address, patch.address);
            std::uint64_t to = std::min(address + length, patch.address + patch.bytes.size());
            // Also skips a piece that has no bytes yet, which PlaceFields relies on for checksums
            // still to come.
            if (from >= to) continue;
            std::copy(patch.bytes.begin() + static_cast<std::ptrdiff_t>(from - patch.address),
                      patch.bytes.begin() + static_cast<std::ptrdiff_t>(to - patch.address), bytes + (from - address));
        }
        return true;
    }

private:
    std::shared_ptr<const ImageSource> base_;
    std::vector<ImagePiece> patches_;
};

// The text {NAME} becomes: a text list's entry itself, else the value's text.
std::string PlaceholderText(const Field &field, const UnitValue &value, const Bytes &bytes) {
    if (field.kind == FieldKind::kList && !field.list_hex) {
        const Bytes &entry = field.entries[value.n];
        return std::string(entry.begin(), entry.end());
    }
    if (value.kept) {
        auto n = DecodeValue(field, bytes);
        if (n) return ValueText(field, *n);
    }
    return ValueText(field, value.n);
}

}  // namespace

std::optional<std::vector<ImagePiece>> PlaceFields(const ImageSource &base, const std::vector<Field> &fields,
                                                   const std::vector<UnitValue> &values, const std::string &date,
                                                   std::string *error) {
    std::vector<ImagePiece> placed(fields.size());
    std::map<std::string, std::string> texts;
    // Counts pooled fields only: with pooled, text, pooled, the field at i = 2 takes values[1].
    std::size_t next_value = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const Field &field = fields[i];
        placed[i].address = field.address;
        if (!field.pooled()) continue;
        if (next_value >= values.size()) {
            if (error) *error = "no value for the field '" + field.name + "'";
            return std::nullopt;
        }
        const UnitValue &value = values[next_value++];
        auto bytes = EncodeValue(field, value.n, error);
        if (!bytes) return std::nullopt;
        placed[i].bytes = *bytes;
        texts[field.name] = PlaceholderText(field, value, *bytes);
    }
    // A pass of its own, so a text can name a pooled field that stands after it in the list.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].kind != FieldKind::kText) continue;
        auto bytes = ExpandText(fields[i], texts, date, error);
        if (!bytes) return std::nullopt;
        placed[i].bytes = *bytes;
    }
    // Checksums in the job's order, each over the image as it stands with
    // every other field (and the checksums before it) in place.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const Field &field = fields[i];
        if (field.kind != FieldKind::kChecksum) continue;
        // Bytes the overlay leaves untouched enter the checksum as 0xFF.
        Bytes covered(field.over_length, 0xFF);
        std::vector<ImagePiece> so_far(placed.begin(), placed.end());
        // The empty deleter lets the pointer refer to base without owning it; the image is gone
        // before this iteration ends.
        auto image = PatchedImage(std::shared_ptr<const ImageSource>(&base, [](const ImageSource *) {}), so_far);
        if (!image->Overlay(field.over_start, covered.data(), covered.size(), error)) return std::nullopt;
        placed[i].bytes = ChecksumBytes(field, covered.data(), covered.size());
    }
    return placed;
}

std::shared_ptr<const ImageSource> PatchedImage(std::shared_ptr<const ImageSource> base,
                                                std::vector<ImagePiece> patches) {
    return std::make_shared<Patched>(std::move(base), std::move(patches));
}

}  // namespace vardex::cli::production
