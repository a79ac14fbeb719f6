#include "protocol/file_name.h"

#include <cstring>

namespace vardex::protocol {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

bool ExtractFileName(const char *path, std::string *name, LeadBytePredicate is_lead_byte) {
    name->clear();
    if (path == nullptr) return false;
    const auto starts_pair = [is_lead_byte](const char *p) {
        return is_lead_byte != nullptr && is_lead_byte(static_cast<unsigned char>(*p)) && p[1] != '\0';
    };

    // A drive is any single-byte character followed by ':'.
    const char *rest = (path[0] != '\0' && !starts_pair(path) && path[1] == ':') ? path + 2 : path;

    // The final component starts after the last separator. Name and extension
    // are split at its last dot and joined again, so together they are the
    // whole component.
    const char *component = rest;
    for (const char *p = rest; *p != '\0'; ++p) {
        if (starts_pair(p))
            ++p;  // the trail byte is part of the character
        else if (IsSeparator(*p))
            component = p + 1;
    }
    const std::size_t length = std::strlen(component);
    if (length > kMaxRemoteNameLength) return false;
    name->assign(component, length);
    return true;
}

}  // namespace vardex::protocol
