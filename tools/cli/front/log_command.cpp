#include "log_command.h"

#include <cctype>
#include <chrono>
#include <ctime>
#include <fstream>
#include <iostream>
#include <thread>

#include <json/value.h>

#include "cli/planning/log_phrases.h"
#include "cli/planning/visible_text.h"
#include "cli/runs/outcome.h"
#include "cli/runs/output.h"
#include "cli/runs/usage_error.h"
#include "common/gbk_text.h"

namespace vardex::cli {

namespace {

// How often --follow looks for more.
constexpr auto kFollowPoll = std::chrono::milliseconds(200);

// Today in local time, as the library names its day files.
std::string Today() {
    const std::time_t now = std::time(nullptr);
    char text[16] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d", std::localtime(&now));
    return text;
}

// The line's text in UTF-8 with the phrases' English, its CR cut off.
std::string LineText(const std::string &raw) {
    const bool crlf = !raw.empty() && raw.back() == '\r';
    return WithEnglishPhrases(tools::GbkToUtf8(crlf ? raw.substr(0, raw.size() - 1) : raw));
}

void Print(const Invocation &inv, const std::string &raw) {
    if (!inv.json) {
        std::cout << LogLineForPeople(raw) << "\n";
        return;
    }
    Json::Value value;
    value["command"] = "log";
    value["line"] = LineText(raw);  // JSON escapes its control characters itself
    std::cout << JsonLine(value) << "\n";
}

// Prints the whole lines that `in` holds from where it stands; a line not
// ended yet stays in *partial for the next call.
void PrintLines(const Invocation &inv, std::ifstream &in, std::string *partial) {
    char block[4096];
    while (in.read(block, sizeof block) || in.gcount() > 0) {
        partial->append(block, static_cast<std::size_t>(in.gcount()));
        std::size_t end;
        while ((end = partial->find('\n')) != std::string::npos) {
            Print(inv, partial->substr(0, end));
            partial->erase(0, end + 1);
        }
    }
    in.clear();  // past the end: more may come
    std::cout << std::flush;
}

}  // namespace

std::string DayLogPath(const std::string &date) { return "./log/vardex_" + date + ".log"; }

bool IsLogDate(const std::string &date) {
    if (date.size() != 10 || date[4] != '-' || date[7] != '-') return false;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (!std::isdigit(static_cast<unsigned char>(date[i]))) return false;
    }
    return true;
}

std::string LogLineForPeople(const std::string &raw) { return VisibleText(LineText(raw)); }

int ShowLog(const Invocation &inv) {
    if (!inv.log_date.empty() && !IsLogDate(inv.log_date)) {
        ReportUsageError("log", "--date " + inv.log_date + " is not YYYY-MM-DD (vardex log --help)", inv.json);
        return kExitUsage;
    }
    std::string date = inv.log_date.empty() ? Today() : inv.log_date;
    std::ifstream in(DayLogPath(date), std::ios::binary);
    if (!in && !inv.follow) {
        ReportUsageError("log",
                         "cannot read " + DayLogPath(date) +
                             ": the library writes its log in ./log of the directory the program using it ran in",
                         inv.json);
        return kExitUsage;
    }
    std::string partial;
    if (in) PrintLines(inv, in, &partial);
    // Until interrupted; without --date, on into each new day's file.
    while (inv.follow) {
        std::this_thread::sleep_for(kFollowPoll);
        if (!in.is_open() || !in) {
            in.close();
            in.clear();
            in.open(DayLogPath(date), std::ios::binary);
        }
        if (in.is_open() && in) PrintLines(inv, in, &partial);
        if (inv.log_date.empty() && Today() != date) {
            if (in.is_open() && in) PrintLines(inv, in, &partial);
            date = Today();
            in.close();
            partial.clear();
        }
    }
    if (!partial.empty()) Print(inv, partial);
    return kExitOk;
}

}  // namespace vardex::cli
