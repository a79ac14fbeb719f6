/*
 * Turns the backend's random bytes into hex text, high digit first, so 0x3f gives "3f"; a failed
 * fill gives an empty string.
 */
#include "new_file.h"

#include <vector>

namespace vardex::tools {

std::string RandomHex(std::size_t bytes) {
    std::vector<unsigned char> token(bytes);
    if (!RandomFill(token.data(), token.size())) return "";
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : token) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

}  // namespace vardex::tools
