/*
 * Answers yes/no questions once per key and connects the library's notification callback to that
 * mechanism. NotifyHandlerScope publishes a Confirmer through a global pointer, OnNotify turns the
 * notification into UTF-8 and asks, and the remembered answer becomes OK or Cancel.
 */
#include "confirm.h"

#include <atomic>
#include <cstdio>
#include <istream>
#include <iterator>
#include <ostream>

#include <utf8.h>

#include "vardex.h"

namespace vardex::cli {

bool Confirmer::Ask(const std::string &key, const std::string &question) {
    // Held while the user is typing, so a second thread with the same key waits here and then
    // finds the stored answer.
    std::lock_guard<std::mutex> lock(mutex_);
    auto known = answers_.find(key);
    if (known != answers_.end()) return known->second;
    bool yes = mode_ == Mode::kAssumeYes;
    if (mode_ == Mode::kAsk) {
        out_ << question << " [y/N] " << std::flush;
        std::string answer;
        // At end of input the answer stays empty, which counts as no.
        std::getline(in_, answer);
        yes = answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes";
    }
    answers_[key] = yes;
    return yes;
}

namespace {

std::atomic<Confirmer *> g_confirmer{nullptr};

std::string WideToUtf8(const wchar_t *text) {
    std::string out;
    if (!text) return out;
    std::u32string wide;
    for (; *text; ++text) wide += static_cast<char32_t>(*text);
    try {
        utf8::utf32to8(wide.begin(), wide.end(), std::back_inserter(out));
    } catch (const utf8::exception &) {
        // One invalid code point replaces the whole text, including the part already converted.
        out = "?";
    }
    return out;
}

int OnNotify(const wchar_t *text, const wchar_t *caption, unsigned style, void *) {
    constexpr unsigned kOkCancel = VARDEX_NOTIFY_OK_CANCEL;
    constexpr int kOk = VARDEX_ANSWER_OK, kCancel = VARDEX_ANSWER_CANCEL;
    std::string said = WideToUtf8(caption) + ": " + WideToUtf8(text);
    // A question with nobody to ask is printed and cancelled; other notifications are printed and
    // acknowledged.
    if (style != kOkCancel || !g_confirmer.load()) {
        std::fprintf(stderr, "%s\n", said.c_str());
        return style == kOkCancel ? kCancel : kOk;
    }
    Confirmer *confirmer = g_confirmer.load();
    return confirmer && confirmer->Ask(said, said) ? kOk : kCancel;
}

}  // namespace

NotifyHandlerScope::NotifyHandlerScope(Confirmer *confirmer) {
    // Set before the handler is installed and cleared after it is removed, so that the handler
    // finds a confirmer while it is registered.
    g_confirmer = confirmer;
    VardexSetNotifyHandler(OnNotify, nullptr);
}

NotifyHandlerScope::~NotifyHandlerScope() {
    VardexSetNotifyHandler(nullptr, nullptr);
    g_confirmer = nullptr;
}

}  // namespace vardex::cli
