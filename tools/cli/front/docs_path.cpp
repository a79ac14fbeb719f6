/*
 * Locates the command line documentation by climbing two directories from the running program and
 * testing for the file, falling back to a relative path.
 */
#include "docs_path.h"

#include <filesystem>
#include <system_error>

#include "common/executable_path.h"

namespace vardex::cli {

std::string CliDocsPath() {
    const std::filesystem::path program = tools::ExecutablePath();
    if (!program.empty()) {
        // PREFIX/bin/vardex: the docs are PREFIX/<docdir>/cli.md.
        const std::filesystem::path installed =
            program.parent_path().parent_path() / VARDEX_INSTALL_DOCDIR / "cli.md";
        // With an error_code a failed lookup doesn't throw and simply leads to the fallback.
        std::error_code error;
        if (std::filesystem::is_regular_file(installed, error)) return installed.lexically_normal().string();
    }
    return "docs/cli.md";
}

}  // namespace vardex::cli
