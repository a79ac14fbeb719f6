#include "help_formatter.h"

namespace vardex::cli {

// CLI11 shows a flag's value when given alone as "--verify{full}".
std::string HelpFormatter::make_option_name(const CLI::Option *option, bool positional) const {
    std::string name = CLI::Formatter::make_option_name(option, positional);
    for (std::size_t open = name.find('{'); open != std::string::npos; open = name.find('{', open)) {
        const std::size_t close = name.find('}', open);
        if (close == std::string::npos) break;
        name.erase(open, close + 1 - open);
    }
    return name;
}

std::string HelpFormatter::make_option_opts(const CLI::Option *option) const {
    if (!option->get_option_text().empty()) return CLI::Formatter::make_option_opts(option);
    std::string opts;
    const std::string type = option->get_type_name();
    // A positional is named by its type already ("PIN"), and the usage line shows it is required.
    const bool positional = option->get_lnames().empty() && option->get_snames().empty();
    if (option->get_type_size() != 0 && !type.empty()) {
        // "=KIND" is an optional value written after an equals sign
        if (type.front() == '=') {
            opts += "[" + type + "]";
        } else if (!positional || type != option->get_name(true)) {
            opts += " " + get_label(type);
        }
        if (option->get_expected_max() == CLI::detail::expected_max_vector_size) opts += " ...";
        if (option->get_required() && !positional) opts += " " + get_label("REQUIRED");
    }
    if (!option->get_envname().empty()) opts += " (" + get_label("Env") + ":" + option->get_envname() + ")";
    return opts;
}

}  // namespace vardex::cli
