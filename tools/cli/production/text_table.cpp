/*
 * Lays rows out in two passes: the first finds each column's width over headings and cells, the
 * second pads and writes each line without trailing spaces.
 */
#include "text_table.h"

#include <algorithm>

namespace vardex::cli::production {

void TextTable::Print(std::ostream &out, const std::set<std::size_t> &left) const {
    std::vector<std::size_t> widths;
    for (const std::string &h : headings_) widths.push_back(h.size());
    for (const auto &row : rows_) {
        // Cells beyond the last heading are neither measured nor printed; short rows print blanks.
        for (std::size_t c = 0; c < row.size() && c < widths.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    }
    auto print = [&](const std::vector<std::string> &cells) {
        std::string line;
        for (std::size_t c = 0; c < widths.size(); ++c) {
            std::string cell = c < cells.size() ? cells[c] : "";
            std::string pad(widths[c] - std::min(widths[c], cell.size()), ' ');
            // An empty `left` aligns every column left, not just the first.
            bool to_left = c == 0 || left.count(c) || left.empty();
            line += (c ? "  " : "") + (to_left ? cell + pad : pad + cell);
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out << line << "\n";
    };
    print(headings_);
    for (const auto &row : rows_) print(row);
}

}  // namespace vardex::cli::production
