// The words a user types for how a write runs and how it is checked: one
// table per choice, read by the command line, job files and their output.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "invocation.h"

namespace vardex::cli {

// A job file's [write] mode: the safe write (read, compare, program what
// differs), every byte programmed without the compare, or erase first.
enum class WriteMode { kSafe, kNoDiff, kErase };

template <typename T>
struct NamedChoice {
    const char *name;
    T value;
};

// In the order help and error messages list them.
const std::vector<NamedChoice<VerifyKind>> &VerifyKinds();
const std::vector<NamedChoice<WriteMode>> &WriteModes();

const char *VerifyKindName(VerifyKind kind);
const char *WriteModeName(WriteMode mode);

// The names alone, for completion and argument checks.
std::vector<std::string> VerifyKindNames();

// None: `name` is not one of the table's names.
std::optional<VerifyKind> VerifyKindNamed(const std::string &name);

}  // namespace vardex::cli
