/*
 * Builds the list of programmer addresses from the --ip text, the targets file or the environment.
 * Every source goes through AddAddresses into one shared vector, so a repeat is found across the
 * option and the file as well as within either. The order is kept: the option's addresses first,
 * then the file's from top to bottom. The first bad word ends the whole resolution.
 */
#include "targets.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "cli/planning/bounded_read.h"
#include "runtime/ipv4_address.h"

namespace vardex::cli {

bool IsDottedQuad(const std::string &text) { return runtime::IsIpv4Address(text.c_str()); }

namespace {

// Addresses accepted before a bad word stay in the vector, so a caller has to discard it on false,
// as ResolveTargets does.
bool AddAddresses(const std::string &text, std::vector<std::string> *addresses, std::string *error) {
    std::string spaced = text;
    std::replace(spaced.begin(), spaced.end(), ',', ' ');
    std::istringstream words(spaced);
    std::string word;
    while (words >> word) {
        if (!IsDottedQuad(word)) {
            *error = "'" + word + "' is not an IPv4 address (four numbers 0..255, e.g. 192.168.0.50)";
            return false;
        }
        if (std::find(addresses->begin(), addresses->end(), word) != addresses->end()) {
            *error = word + " is listed twice: two connections would program one chip at once";
            return false;
        }
        addresses->push_back(word);
    }
    return true;
}

}  // namespace

namespace {

// A programmer list is a few hundred lines at most.
constexpr std::size_t kTargetsFileMax = 1024 * 1024;

bool AddTargetsFile(const std::string &path, std::vector<std::string> *addresses, std::string *error) {
    auto text = ReadBoundedFile(path, kTargetsFileMax, "the targets file", error);
    if (!text) return false;
    std::istringstream in(*text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        line = line.substr(0, line.find('#'));
        if (!AddAddresses(line, addresses, error)) {
            *error = path + ":" + std::to_string(number) + ": " + *error;
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::vector<std::string>> ResolveTargets(const std::optional<std::string> &ip_option,
                                                       const std::optional<std::string> &targets_file,
                                                       std::string *error) {
    std::vector<std::string> addresses;
    std::string ip_text;
    if (ip_option) {
        ip_text = *ip_option;
    } else if (!targets_file) {
        const char *env = std::getenv("VARDEX_IP");
        // An empty variable counts as unset. With only a targets file, ip_text stays empty and
        // contributes no address.
        ip_text = env && *env ? env : "127.0.0.1";
    }
    if (!AddAddresses(ip_text, &addresses, error)) return std::nullopt;
    if (targets_file && !AddTargetsFile(*targets_file, &addresses, error)) return std::nullopt;
    // Reached when the sources hold no words, such as --ip "," or a file of comments only.
    if (addresses.empty()) {
        *error = "no programmer address given (--ip, --targets or VARDEX_IP)";
        return std::nullopt;
    }
    return addresses;
}

}  // namespace vardex::cli
