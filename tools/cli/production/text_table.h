// A plain text table for the records' reports: columns as wide as their
// widest cell, numbers aligned right.
#pragma once

#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace vardex::cli::production {

class TextTable {
public:
    explicit TextTable(std::vector<std::string> headings) : headings_(std::move(headings)) {}
    void AddColumn(const std::string &heading) { headings_.push_back(heading); }
    void AddRow(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }
    // Columns in `left` (by index) and the first are aligned left, the rest right.
    void Print(std::ostream &out, const std::set<std::size_t> &left) const;

private:
    std::vector<std::string> headings_;
    std::vector<std::vector<std::string>> rows_;
};

}  // namespace vardex::cli::production
