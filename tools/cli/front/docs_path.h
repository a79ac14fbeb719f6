// Where --help sends the reader for the whole story: the installed docs when
// this tool is the installed one (PREFIX/bin/vardex beside
// PREFIX/share/doc/vardex/cli.md), else the source tree's docs/cli.md.
#pragma once

#include <string>

namespace vardex::cli {

// "/usr/share/doc/vardex/cli.md" or "docs/cli.md".
std::string CliDocsPath();

}  // namespace vardex::cli
