#include "log_phrases.h"

#include <cstring>

namespace vardex::cli {

namespace {

struct Phrase {
    const char *chinese;  // UTF-8
    const char *english;
};

// Longest first where one phrase starts another. 高 and 低 are named only as
// the GPIO line's state, never inside a programmer's own text.
constexpr Phrase kPhrases[] = {
    {"设置状态为 高", "set state to high"},
    {"设置状态为 低", "set state to low"},
    {"设置状态为", "set state to"},
    {"执行信息：", "message:"},
    {"执行完毕", "finished"},
    {"执行完成", "done"},
    {"发送完成", "sent"},
    {"创建完成", "created"},
    {"返回信息", "message"},
    {"返回值", "result"},
    {"控制", "control"},
};

}  // namespace

std::string WithEnglishPhrases(const std::string &line) {
    std::string out;
    out.reserve(line.size() + 32);
    for (std::size_t at = 0; at < line.size();) {
        const Phrase *found = nullptr;
        for (const Phrase &phrase : kPhrases) {
            if (line.compare(at, std::strlen(phrase.chinese), phrase.chinese) == 0) {
                found = &phrase;
                break;
            }
        }
        if (!found) {
            out += line[at++];
            continue;
        }
        out += found->chinese;
        out += " (";
        out += found->english;
        out += ")";
        at += std::strlen(found->chinese);
    }
    return out;
}

}  // namespace vardex::cli
