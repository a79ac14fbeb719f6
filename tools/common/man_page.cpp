/*
 * Walks a CLI11 app tree for two products: ManPage turns it into roff text, BashCompletion into a
 * bash script. Both read the tree through the same queries (Commands, Positionals, NamedOptions,
 * TakesValue), so hidden options and commands are left out of both alike and option groups are
 * folded into the app that holds them. On the roff side the Put functions write to one stream and
 * recurse through nested subcommands. On the bash side one case arm is written for each command
 * path, and the generated function replays the typed words over those arms to find where the
 * cursor stands.
 */
#include "man_page.h"

#include <cctype>
#include <sstream>

namespace vardex::tools {
namespace {

// ---- What the app holds ----------------------------------------------------

bool Shown(const CLI::Option *option) { return !option->get_group().empty(); }

// Named subcommands that --help shows (nameless ones are option groups).
std::vector<const CLI::App *> Commands(const CLI::App &app) {
    return app.get_subcommands(
        [](const CLI::App *sub) { return !sub->get_name().empty() && !sub->get_group().empty(); });
}

// The app's options with those of its option groups, without the hidden ones.
std::vector<const CLI::Option *> OptionsOf(const CLI::App &app) {
    // The app's own options come first, then each group's; the recursion also reaches groups
    // inside groups.
    std::vector<const CLI::Option *> options = app.get_options(Shown);
    for (const CLI::App *group : app.get_subcommands([](const CLI::App *sub) { return sub->get_name().empty(); })) {
        for (const CLI::Option *option : OptionsOf(*group)) options.push_back(option);
    }
    return options;
}

std::vector<const CLI::Option *> Positionals(const CLI::App &app) {
    std::vector<const CLI::Option *> positionals;
    for (const CLI::Option *option : OptionsOf(app)) {
        if (!option->nonpositional()) positionals.push_back(option);
    }
    return positionals;
}

// Options with a name, without the help flag of subcommands (every one has it).
std::vector<const CLI::Option *> NamedOptions(const CLI::App &app) {
    std::vector<const CLI::Option *> named;
    for (const CLI::Option *option : OptionsOf(app)) {
        // The top app has no parent, so its own help flag stays listed.
        const bool inherited_help = app.get_parent() != nullptr && option == app.get_help_ptr();
        if (option->nonpositional() && !inherited_help) named.push_back(option);
    }
    return named;
}

// Both minimums must be positive. An option that may stand alone counts as taking no value, so the
// completion script does not skip the word after it, and PutOption can show an optional value in
// brackets.
bool TakesValue(const CLI::Option *option) {
    return option->get_type_size_min() > 0 && option->get_expected_min() > 0;
}

// "-y", "--yes": every name of the option.
std::vector<std::string> Names(const CLI::Option *option) {
    std::vector<std::string> names;
    for (const std::string &name : option->get_snames()) names.push_back("-" + name);
    for (const std::string &name : option->get_lnames()) names.push_back("--" + name);
    return names;
}

// "vardex status read"
std::string CommandPath(const CLI::App &app) {
    return app.get_parent() == nullptr ? app.get_name() : CommandPath(*app.get_parent()) + " " + app.get_name();
}

// ---- roff ------------------------------------------------------------------

// Text safe in roff: backslashes and hyphens escaped, and a line that would
// start with a control character ('.' or '\'') guarded by \&.
std::string Escape(const std::string &text) {
    std::string out;
    // The caller may put the text at the start of a line, so the first character is treated as
    // standing there. Elsewhere the guard does no harm, since \& prints nothing. ".x-y" becomes
    // "\&.x\-y".
    bool line_start = true;
    for (char c : text) {
        if (line_start && (c == '.' || c == '\'')) out += "\\&";
        if (c == '\\') out += "\\e";
        else if (c == '-') out += "\\-";
        else out += c;
        line_start = c == '\n';
    }
    return out;
}

std::string Bold(const std::string &text) { return "\\fB" + Escape(text) + "\\fR"; }
std::string Italic(const std::string &text) { return "\\fI" + Escape(text) + "\\fR"; }

// A positional as the synopsis shows it: FILE, [COUNT], FILE...
std::string PositionalUsage(const CLI::Option *option) {
    std::string name = Italic(option->get_name(true));
    if (option->get_expected_max() > 1) name += "...";
    // The brackets go around the dots too: an optional, repeatable FILE reads [FILE...].
    return option->get_required() ? name : "[" + name + "]";
}

std::string Synopsis(const CLI::App &app) {
    // Starting with the font change \fB keeps the line from being read as a roff request, whatever
    // the name begins with.
    std::string line = Bold(CommandPath(app));
    if (!NamedOptions(app).empty()) line += " [" + Italic("OPTIONS") + "]";
    for (const CLI::Option *positional : Positionals(app)) line += " " + PositionalUsage(positional);
    if (!Commands(app).empty()) line += " " + Italic("COMMAND") + " [" + Italic("ARGS") + "]";
    return line;
}

// Prose with its paragraphs; indented lines (examples) kept as they stand.
void PutText(std::ostream &out, const std::string &text) {
    std::istringstream lines(text);
    std::string line;
    bool verbatim = false;
    while (std::getline(lines, line)) {
        // A blank line does not count as indented, so one between two example lines closes the
        // verbatim block, writes .PP, and the next indented line opens a new block.
        const bool indented = !line.empty() && std::isspace(static_cast<unsigned char>(line[0]));
        if (indented != verbatim) {
            out << (indented ? ".RS 4\n.nf\n" : ".fi\n.RE\n");
            verbatim = indented;
        }
        if (line.empty()) out << ".PP\n";
        else out << Escape(line) << "\n";
    }
    // Text that ends on an indented line would otherwise leave the rest of the page unfilled and
    // shifted right.
    if (verbatim) out << ".fi\n.RE\n";
}

void PutOption(std::ostream &out, const CLI::Option *option) {
    out << ".TP\n";
    // .TP takes the one line after it as the tag, so all names and the value are gathered into a
    // single line first.
    std::string tag;
    for (const std::string &name : Names(option)) tag += (tag.empty() ? "" : ", ") + Bold(name);
    const std::string type = option->get_type_name();
    if (TakesValue(option)) {
        tag += " " + Italic(type);
    } else if (!type.empty() && type.front() == '=') {  // a value that may follow, as in --verify[=KIND]
        // The type name carries the '=' as a marker: "=KIND" on --verify loses its first character
        // and gives --verify[=KIND].
        tag += "[=" + Italic(type.substr(1)) + "]";
    }
    out << tag << "\n";
    // The additions join the description before escaping, so a default such as -1 gets its hyphen
    // escaped as well.
    std::string text = option->get_description();
    if (!option->get_default_str().empty()) text += " (default " + option->get_default_str() + ")";
    if (!option->get_envname().empty()) text += " (environment " + option->get_envname() + ")";
    if (option->get_required()) text += " (required)";
    out << Escape(text) << "\n";
}

void PutPositional(std::ostream &out, const CLI::Option *positional) {
    out << ".TP\n" << Italic(positional->get_name(true)) << "\n" << Escape(positional->get_description()) << "\n";
}

// Writes a command and then, depth first, those inside it, so nested commands follow their parent,
// each under its full path. The command must have a parent, because the footer test reads the
// parent's footer without a check; ManPage and the recursion pass subcommands only.
void PutCommand(std::ostream &out, const CLI::App &command) {
    out << ".SS\n" << Escape(CommandPath(command)) << "\n";
    out << Synopsis(command) << "\n.PP\n";
    PutText(out, command.get_description());
    for (const CLI::Option *positional : Positionals(command)) PutPositional(out, positional);
    for (const CLI::Option *option : NamedOptions(command)) PutOption(out, option);
    // A footer set before the commands were added is inherited: show it once.
    const std::string footer = command.get_footer();
    if (!footer.empty() && footer != command.get_parent()->get_footer()) {
        out << ".PP\n";
        PutText(out, footer);
    }
    for (const CLI::App *inner : Commands(command)) PutCommand(out, *inner);
}

std::string Upper(std::string text) {
    for (char &c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The description without a leading "name: " that --help likes.
std::string Summary(const CLI::App &app) {
    const std::string prefix = app.get_name() + ": ";
    const std::string &description = app.get_description();
    // rfind with position 0 can match only at the very start. For an app named vardex, "vardex:
    // reads status" gives "reads status", while a later "vardex: " stays.
    return description.rfind(prefix, 0) == 0 ? description.substr(prefix.size()) : description;
}

// ---- bash ------------------------------------------------------------------

bool NamesFiles(const std::string &type_name) {
    // Looks for the word anywhere in the type name and in any case, so "OutFile" counts as well as
    // "FILE".
    const std::string upper = Upper(type_name);
    return upper.find("FILE") != std::string::npos || upper.find("PATH") != std::string::npos ||
           upper.find("DIR") != std::string::npos;
}

std::string Join(const std::vector<std::string> &words) {
    std::string joined;
    for (const std::string &word : words) joined += (joined.empty() ? "" : " ") + word;
    return joined;
}

// Shell words stay within [A-Za-z0-9_.,=+-]; anything else is dropped so a
// name can never break the generated script's quoting.
std::string ShellWord(const std::string &word) {
    std::string safe;
    for (char c : word) {
        if (std::isalnum(static_cast<unsigned char>(c)) || std::string("_.,=+-").find(c) != std::string::npos)
            safe += c;
    }
    return safe;
}

// "vardex status read" with each word made shell-safe.
std::string CompletionPath(const CLI::App &app) {
    // The generated script builds the same key by starting at the app's name and adding a space
    // and a word for each command, so both sides must use the ShellWord form or no arm would
    // match.
    const std::string word = ShellWord(app.get_name());
    return app.get_parent() == nullptr ? word : CompletionPath(*app.get_parent()) + " " + word;
}

// One case arm of the tables function: what `path` offers.
void PutCompletionTable(std::ostream &out, const CLI::App &app) {
    std::vector<std::string> commands, options, valued, file_valued;
    for (const CLI::App *command : Commands(app)) commands.push_back(ShellWord(command->get_name()));
    // Outer apps' options are added as long as the parent has fallthrough set; the climb ends at
    // the first parent without it, or at the top.
    for (const CLI::App *scope = &app; scope != nullptr; scope = scope->get_parent()) {
        for (const CLI::Option *option : NamedOptions(*scope)) {
            for (const std::string &name : Names(option)) {
                // The lists nest: file_valued is part of valued, and valued is part of options.
                // The script relies on this when it tests valued first and only then asks for
                // files.
                options.push_back(ShellWord(name));
                if (!TakesValue(option)) continue;
                valued.push_back(ShellWord(name));
                if (NamesFiles(option->get_type_name())) file_valued.push_back(ShellWord(name));
            }
        }
        if (scope->get_parent() == nullptr || !scope->get_parent()->get_fallthrough()) break;
    }
    bool files = false;
    for (const CLI::Option *positional : Positionals(app)) files = files || NamesFiles(positional->get_type_name());
    // The script finds a word by searching for it with a space on each side, and the lists stand
    // in single quotes. Both work because ShellWord lets neither spaces nor quotes through. files
    // is 1 or empty, as the script tests it with -n.
    out << "    '" << CompletionPath(app) << "')\n"
        << "        commands='" << Join(commands) << "'\n"
        << "        options='" << Join(options) << "'\n"
        << "        valued='" << Join(valued) << "'\n"
        << "        file_valued='" << Join(file_valued) << "'\n"
        << "        files=" << (files ? "1" : "") << " ;;\n";
    for (const CLI::App *command : Commands(app)) PutCompletionTable(out, *command);
}

}  // namespace

std::string ManPage(const CLI::App &app, const std::string &version, const ManPageExtras &extras) {
    std::ostringstream out;
    const std::string name = app.get_name();
    // The empty date is still written as an argument, so that the name with version and the
    // manual's title keep their fourth and fifth places.
    out << ".TH " << Escape(Upper(name)) << " " << Escape(extras.section) << " \"\" \""
        << Escape(name + " " + version) << "\" \"User Commands\"\n";
    // Name, \- and summary on one line is the form that whatis and apropos index.
    out << ".SH NAME\n" << Escape(name) << " \\- " << Escape(Summary(app)) << "\n";
    out << ".SH SYNOPSIS\n" << Synopsis(app) << "\n";
    out << ".SH DESCRIPTION\n";
    PutText(out, Summary(app));
    if (!app.get_footer().empty()) {
        out << ".PP\n";
        PutText(out, app.get_footer());
    }
    if (!NamedOptions(app).empty()) {
        out << ".SH OPTIONS\n";
        for (const CLI::Option *positional : Positionals(app)) PutPositional(out, positional);
        for (const CLI::Option *option : NamedOptions(app)) PutOption(out, option);
    }
    if (!Commands(app).empty()) {
        out << ".SH COMMANDS\n";
        for (const CLI::App *command : Commands(app)) PutCommand(out, *command);
    }
    if (!extras.exit_status.empty()) {
        out << ".SH EXIT STATUS\n";
        for (const auto &[status, meaning] : extras.exit_status)
            out << ".TP\n" << Bold(status) << "\n" << Escape(meaning) << "\n";
    }
    if (!extras.see_also.empty()) {
        out << ".SH SEE ALSO\n";
        std::string list;
        for (const std::string &page : extras.see_also) {
            // "vardex-sim(1)" is split into a bold vardex-sim and a plain (1); without a
            // parenthesis, substr up to npos takes the whole page name.
            const std::size_t paren = page.find('(');
            list += (list.empty() ? "" : ",\n") + Bold(page.substr(0, paren)) +
                    (paren == std::string::npos ? "" : Escape(page.substr(paren)));
        }
        out << list << "\n";
    }
    return out.str();
}

std::string BashCompletion(const CLI::App &app, const CompletionValues &values) {
    const std::string name = ShellWord(app.get_name());
    std::string function = "_" + name;
    // For vardex-sim the functions are called _vardex_sim, while completion is registered under
    // the name with its hyphen.
    for (char &c : function) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    std::ostringstream out;
    out << "# bash completion for " << name << ", generated from its command line definition\n"
        << function << "_tables()\n{\n    case \"$1\" in\n";
    PutCompletionTable(out, app);
    // An unknown path clears all the lists, so nothing from the previous lookup remains. The
    // assignments reach the caller's local variables because bash scopes names dynamically.
    out << "    *) commands= options= valued= file_valued= files= ;;\n    esac\n}\n\n";
    out << function << "_values()\n{\n    case \"$1\" in\n";
    // The key is reduced like the option names so that it matches what was typed; the command goes
    // in as it stands, since the script runs it.
    for (const auto &[option, command] : values) out << "    '" << ShellWord(option) << "') " << command << " ;;\n";
    // The loop replays the words before the cursor: a valued option skips its value, a command
    // name extends the path. With "vardex status r" the path ends as "vardex status", whose arm
    // offers read. Then the first case that fits decides: listed values, an option's value, option
    // names after '-', else commands and files. For "--progress=au" bash supplies --progress, =
    // and au as separate words, so prev is = and the option is found two words back.
    out << "    esac\n}\n\n"
        << function << "()\n{\n"
        << "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
        << "    local path=" << name << " word i commands options valued file_valued files\n"
        << "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
        << "        word=${COMP_WORDS[i]}\n"
        << "        " << function << "_tables \"$path\"\n"
        << "        if [[ \" $valued \" == *\" $word \"* ]]; then ((i++)); continue; fi\n"
        << "        if [[ \" $commands \" == *\" $word \"* ]]; then path=\"$path $word\"; fi\n"
        << "    done\n"
        << "    " << function << "_tables \"$path\"\n"
        << "    COMPREPLY=()\n"
        // "--opt=VALUE": bash makes '=' a word of its own.
        << "    local option=$prev\n"
        << "    if [[ $cur == = ]]; then cur=; elif [[ $prev == = ]]; then option=${COMP_WORDS[COMP_CWORD-2]}; fi\n"
        << "    local words\n"
        << "    words=$(" << function << "_values \"$option\")\n"
        << "    if [[ -n $words ]]; then\n"
        << "        COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
        << "        return 0\n"
        << "    fi\n"
        << "    if [[ \" $valued \" == *\" $prev \"* ]]; then\n"
        << "        [[ \" $file_valued \" == *\" $prev \"* ]] && COMPREPLY=($(compgen -f -- \"$cur\"))\n"
        << "        return 0\n"
        << "    fi\n"
        << "    if [[ $cur == -* ]]; then\n"
        << "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
        << "    else\n"
        << "        COMPREPLY=($(compgen -W \"$commands\" -- \"$cur\"))\n"
        << "        [[ -n $files ]] && COMPREPLY+=($(compgen -f -- \"$cur\"))\n"
        << "    fi\n"
        << "    return 0\n"
        << "}\n"
        << "complete -o filenames -F " << function << " " << name << "\n";
    return out.str();
}

}  // namespace vardex::tools
