#include "gbk_text.h"

#include <cerrno>

#include <iconv.h>

namespace vardex::tools {

namespace {

constexpr const char kReplacement[] = "\xef\xbf\xbd";  // U+FFFD

}  // namespace

// glibc's iconv; a byte it cannot take is replaced and skipped.
std::string GbkToUtf8(const std::string &text) {
    iconv_t convert = ::iconv_open("UTF-8", "GBK");
    if (convert == reinterpret_cast<iconv_t>(-1)) return text;
    std::string out;
    char *in = const_cast<char *>(text.data());
    std::size_t in_left = text.size();
    char buffer[1024];
    while (in_left > 0) {
        char *to = buffer;
        std::size_t to_left = sizeof buffer;
        const std::size_t done = ::iconv(convert, &in, &in_left, &to, &to_left);
        out.append(buffer, static_cast<std::size_t>(to - buffer));
        if (done != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
        out += kReplacement;  // EILSEQ, or EINVAL: a character cut at the end
        ++in;
        --in_left;
    }
    ::iconv_close(convert);
    return out;
}

}  // namespace vardex::tools
