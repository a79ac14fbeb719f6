// The man page and the bash completion script, both walked from the tool's
// CLI11 app so that they say what --help says.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

namespace vardex::tools {

// The parts of the page that the app cannot tell.
struct ManPageExtras {
    std::string section = "1";
    std::vector<std::pair<std::string, std::string>> exit_status;  // {"0", "success"} ...
    std::vector<std::string> see_also;                              // {"vardex-sim(1)"}
};

// roff (man macros): NAME, SYNOPSIS, DESCRIPTION, OPTIONS, COMMANDS (each
// subcommand, nested ones too, with its arguments and options), EXIT STATUS,
// SEE ALSO. The app's name, description, option texts and footers are used as
// they stand; roff specials (a leading '.' or '\'', '\', '-') are escaped.
std::string ManPage(const CLI::App &app, const std::string &version, const ManPageExtras &extras);

// What completes an option's value, by the option's long name ("--progress"):
// a shell command that prints the candidate words, e.g. "echo auto bar".
// It runs inside the completion function, so it may read COMP_WORDS.
using CompletionValues = std::map<std::string, std::string>;

// A bash script that completes the app's subcommands (nested too), each
// one's options, and the values of the options in `values`, given as
// "--opt VALUE" or "--opt=VALUE"; `complete -F` is registered for the
// app's name.
std::string BashCompletion(const CLI::App &app, const CompletionValues &values = {});

}  // namespace vardex::tools
