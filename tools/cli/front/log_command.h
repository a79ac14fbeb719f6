// vardex log [--date D] [--follow]: the library's daily log (./log/
// vardex_D.log, GBK text with CR LF line ends, as the library writes it) for
// people: in UTF-8, with the fixed Chinese phrases' English beside them and
// control characters shown escaped. --follow keeps printing what is added,
// into the next day's file too, until interrupted.
#pragma once

#include <string>

#include "cli/planning/invocation.h"

namespace vardex::cli {

// "./log/vardex_2022-11-04.log" for "2022-11-04".
std::string DayLogPath(const std::string &date);
// Whether `date` is YYYY-MM-DD.
bool IsLogDate(const std::string &date);
// One raw line of the day file (GBK, its CR LF cut off) as it is shown.
std::string LogLineForPeople(const std::string &raw);

int ShowLog(const Invocation &inv);

}  // namespace vardex::cli
