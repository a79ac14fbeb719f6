/*
 * Maps write and verify choices to their words and back through one table per enum. Lookups in
 * both directions scan the same table, so a new choice needs just one new row here to be printed,
 * listed and, for verify kinds, parsed.
 */
#include "write_choices.h"

namespace vardex::cli {

namespace {

// A value without a row gets the first row's name, so an enum value added without one would print
// as "full" or "safe". The table must not be empty.
template <typename T>
const char *NameOf(const std::vector<NamedChoice<T>> &table, T value) {
    for (const auto &choice : table) {
        if (choice.value == value) return choice.name;
    }
    return table.front().name;
}

}  // namespace

const std::vector<NamedChoice<VerifyKind>> &VerifyKinds() {
    // Built on the first call and kept until exit, so the returned reference stays valid.
    static const std::vector<NamedChoice<VerifyKind>> table = {{"full", VerifyKind::kFull},
                                                               {"touched", VerifyKind::kTouched},
                                                               {"sample", VerifyKind::kSample},
                                                               {"none", VerifyKind::kNone}};
    return table;
}

const std::vector<NamedChoice<WriteMode>> &WriteModes() {
    static const std::vector<NamedChoice<WriteMode>> table = {
        {"safe", WriteMode::kSafe}, {"no-diff", WriteMode::kNoDiff}, {"erase", WriteMode::kErase}};
    return table;
}

const char *VerifyKindName(VerifyKind kind) { return NameOf(VerifyKinds(), kind); }

const char *WriteModeName(WriteMode mode) { return NameOf(WriteModes(), mode); }

std::vector<std::string> VerifyKindNames() {
    std::vector<std::string> names;
    for (const auto &choice : VerifyKinds()) names.emplace_back(choice.name);
    return names;
}

std::optional<VerifyKind> VerifyKindNamed(const std::string &name) {
    for (const auto &choice : VerifyKinds()) {
        // The comparison is exact and case-sensitive: "Full" is not found.
        if (name == choice.name) return choice.value;
    }
    return std::nullopt;
}

}  // namespace vardex::cli
