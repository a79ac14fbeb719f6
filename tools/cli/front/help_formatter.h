// --help in the documentation's notation: a flag that takes an optional value
// reads "--verify[=KIND]", a positional is not named twice ("PIN PIN REQUIRED"),
// and CLI11's "Excludes:" lists stay out of the option column (the
// descriptions say what goes together).
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace vardex::cli {

class HelpFormatter : public CLI::Formatter {
public:
    std::string make_option_name(const CLI::Option *option, bool positional) const override;
    std::string make_option_opts(const CLI::Option *option) const override;
};

}  // namespace vardex::cli
