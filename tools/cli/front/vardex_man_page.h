// The vardex tool's own man page: its exit statuses and neighbours.
#pragma once

#include <string>

#include "common/man_page.h"

namespace vardex::cli {

tools::ManPageExtras VardexManPageExtras();

// tools::ManPage with VardexManPageExtras().
std::string ManPage(const CLI::App &app, const std::string &version);

}  // namespace vardex::cli
