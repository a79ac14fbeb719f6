/*
 * Collects benchmark rows and prints them as one aligned Markdown table, and turns raw
 * measurements into the text of its cells. Rows are kept until Print, because a column's width
 * depends on every row. Cells are plain text by then, so a run's outcome travels separately as a
 * Verdict, usually made by Check, which the "met" column and the two summary queries read.
 */
#include "table.h"

#include <algorithm>
#include <array>

namespace vardex::bench {

namespace {

// Line, kHeadings and the cell list in Print share this count and order; a new column has to be
// added to all of them.
constexpr std::size_t kColumns = 6;
using Line = std::array<std::string, kColumns>;
const Line kHeadings = {"measure", "library", "compared with", "ratio", "target", "met"};

// The format must take exactly one double; text beyond 63 bytes is cut.
std::string Format(const char *format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Characters, not bytes: cells hold UTF-8 such as "×" and "≥".
std::size_t DisplayWidth(const std::string &text) {
    // Skips UTF-8 continuation bytes, those of the form 10xxxxxx: "≥" is E2 89 A5 and counts as
    // one.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

const char *VerdictText(Verdict verdict) {
    switch (verdict) {
        case Verdict::Met: return "yes";
        case Verdict::Missed: return "NO";
        case Verdict::Failed: return "failed";
        case Verdict::None: break;
    }
    return "";
}

}  // namespace

void Table::Add(Row row) { rows_.push_back(std::move(row)); }

bool Table::AllTargetsMet() const {
    // Rows with Verdict::None do not count against the result, and an empty table passes.
    return std::none_of(rows_.begin(), rows_.end(),
                        [](const Row &r) { return r.verdict == Verdict::Missed || r.verdict == Verdict::Failed; });
}

bool Table::AnyFailed() const {
    return std::any_of(rows_.begin(), rows_.end(), [](const Row &r) { return r.verdict == Verdict::Failed; });
}

void Table::Print(std::FILE *out) const {
    std::vector<Line> cells = {kHeadings};
    for (const Row &r : rows_)
        cells.push_back({r.measure, r.library, r.reference, r.ratio, r.target, VerdictText(r.verdict)});
    std::array<std::size_t, kColumns> width{};
    for (const auto &line : cells)
        for (std::size_t c = 0; c < line.size(); ++c) width[c] = std::max(width[c], DisplayWidth(line[c]));
    auto print_line = [&](const Line &line) {
        std::fputs("|", out);
        // Padding is added by hand because printf's field width counts bytes; width is the maximum
        // over these same cells, so the subtraction cannot wrap.
        for (std::size_t c = 0; c < line.size(); ++c)
            std::fprintf(out, " %s%s |", line[c].c_str(), std::string(width[c] - DisplayWidth(line[c]), ' ').c_str());
        std::fputs("\n", out);
    };
    print_line(cells[0]);
    std::fputs("|", out);
    // Two extra dashes cover the space on each side of a cell.
    for (std::size_t w : width) std::fprintf(out, "%s|", std::string(w + 2, '-').c_str());
    std::fputs("\n", out);
    for (std::size_t i = 1; i < cells.size(); ++i) print_line(cells[i]);
}

std::string Milliseconds(double seconds) { return seconds < 0 ? "failed" : Format("%.1f ms", seconds * 1e3); }

std::string MegabytesPerSecond(std::size_t bytes, double seconds) {
    // Zero counts as failed here, unlike in Milliseconds, because it is the divisor.
    return seconds <= 0 ? "failed" : Format("%.1f MB/s", static_cast<double>(bytes) / seconds / 1e6);
}

std::string Times(double ratio) { return ratio < 0 ? "failed" : Format("%.3f×", ratio); }

std::string Mebibytes(double kib) { return kib < 0 ? "failed" : Format("%.1f MiB", kib / 1024); }

std::string SizeName(std::size_t bytes) {
    // Only whole MiB use that unit: 1572864 bytes give "1536 KiB". Other sizes round down to a
    // KiB.
    if (bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes >> 10) + " KiB";
}

Verdict Check(bool measured, bool met) {
    if (!measured) return Verdict::Failed;
    return met ? Verdict::Met : Verdict::Missed;
}

}  // namespace vardex::bench
