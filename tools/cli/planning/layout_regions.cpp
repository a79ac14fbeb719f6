/*
 * Turns layout text into named address ranges and then picks some of them by name. Parsing works
 * line by line and stops at the first bad line, so a caller gets the whole layout or none. Regions
 * in a layout may overlap each other; only the selected ones are checked for that, after sorting.
 */
#include "layout_regions.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

namespace vardex::cli {

namespace {

std::optional<std::uint64_t> ParseHex(std::string text) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text = text.substr(2);
    // The limit counts digits after the prefix is gone, and eight of them fit in 32 bits, so the
    // conversion below cannot overflow. A bare "0x" keeps its prefix and fails on the x.
    if (text.empty() || text.size() > 8) return std::nullopt;
    // Each character is checked first because strtoull would accept a sign or leading space and
    // stop quietly at a bad character.
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    }
    return std::strtoull(text.c_str(), nullptr, 16);
}

}  // namespace

std::optional<std::vector<NamedRegion>> ParseLayoutText(const std::string &text, std::string *error) {
    std::vector<NamedRegion> regions;
    std::istringstream lines(text);
    std::string line;
    for (std::size_t number = 1; std::getline(lines, line); ++number) {
        // Without a '#', find gives npos and the whole line is kept. Blank and comment lines are
        // skipped below but still counted, so error messages match the file's numbering.
        line = line.substr(0, line.find('#'));
        std::istringstream fields(line);
        std::string span, name, extra;
        if (!(fields >> span)) continue;
        auto fail = [&](const std::string &what) {
            *error = "line " + std::to_string(number) + ": " + what;
            return std::nullopt;
        };
        if (!(fields >> name) || (fields >> extra)) return fail("expected START:END NAME");
        std::size_t colon = span.find(':');
        if (colon == std::string::npos) return fail("expected START:END NAME");
        auto start = ParseHex(span.substr(0, colon)), end = ParseHex(span.substr(colon + 1));
        if (!start || !end) return fail("START and END are hex numbers of at most 8 digits");
        if (*end < *start) return fail("END " + span.substr(colon + 1) + " lies before START");
        // Unique names let SelectRegions take the first match as the only one.
        for (const NamedRegion &known : regions) {
            if (known.name == name) return fail("region " + name + " is named twice");
        }
        // END is inclusive, hence the + 1: 0:fff has length 0x1000, and equal START and END make a
        // one-byte region.
        regions.push_back({name, {*start, *end - *start + 1}});
    }
    if (regions.empty()) {
        *error = "no regions";
        return std::nullopt;
    }
    return regions;
}

std::optional<std::vector<NamedRegion>> SelectRegions(const std::vector<NamedRegion> &layout,
                                                      const std::vector<std::string> &names, std::string *error) {
    std::vector<NamedRegion> chosen;
    for (const std::string &name : names) {
        auto it = std::find_if(layout.begin(), layout.end(), [&](const NamedRegion &r) { return r.name == name; });
        if (it == layout.end()) {
            std::string known;
            for (const NamedRegion &r : layout) known += (known.empty() ? "" : ", ") + r.name;
            *error = "no region " + name + " in the layout (it has " + known + ")";
            return std::nullopt;
        }
        // Caught here, a repeated name gets its own message instead of being reported as
        // overlapping itself.
        if (std::any_of(chosen.begin(), chosen.end(), [&](const NamedRegion &r) { return r.name == name; })) {
            *error = "region " + name + " is given twice";
            return std::nullopt;
        }
        chosen.push_back(*it);
    }
    std::sort(chosen.begin(), chosen.end(),
              [](const NamedRegion &a, const NamedRegion &b) { return a.range.start < b.range.start; });
    // After the sort, any overlap shows up between some pair of neighbours, so comparing each
    // region with the previous one is enough. Regions that merely touch pass.
    for (std::size_t i = 1; i < chosen.size(); ++i) {
        if (chosen[i].range.start < chosen[i - 1].range.end()) {
            *error = "regions " + chosen[i - 1].name + " and " + chosen[i].name + " overlap";
            return std::nullopt;
        }
    }
    return chosen;
}

}  // namespace vardex::cli
