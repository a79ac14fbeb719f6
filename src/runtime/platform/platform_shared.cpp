// The part of the platform layer that is the same on every OS: the process-wide
// notification and trace handlers, module hooks run at once, console output and
// text helpers. The backends supply what a missing handler falls back to.
#include "runtime/platform/backend.h"
#include "runtime/platform/platform.h"
#include "runtime/platform/utf8_cut.h"

#include <utf8cpp/utf8.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>

namespace vardex::platform {

// ---- text ------------------------------------------------------------------------

std::string ValidUtf8(const char *src) {
    constexpr char32_t kReplacement = 0xFFFD;
    std::string valid;
    utf8::replace_invalid(src, src + std::strlen(src), std::back_inserter(valid), kReplacement);
    return valid;
}

std::string FitErrorField(std::string text) {
    constexpr std::size_t kMaxBytes = 1023;
    text.resize(Utf8CutLength(text.data(), text.size(), kMaxBytes));
    return text;
}

// ---- module entry --------------------------------------------------------------

namespace {

// Built during the first call, so destroyed before the objects the caller built
// earlier (the hooks' own objects) and after those it builds later.
struct StopAtUnload {
    void (*stop)();
    ~StopAtUnload() {
        if (stop) stop();
    }
};

}  // namespace

void RunModuleHooksNow(void (*start)(), void (*stop)()) {
    static StopAtUnload at_unload{stop};
    if (start) start();
}

// ---- notifications and trace ---------------------------------------------------
// Process-wide handlers. The handler is copied out under the lock and called
// outside it, so a handler may itself replace the handler.

namespace {

std::mutex g_handler_mutex;

// A handler and its user pointer, read and replaced as one.
template <typename Fn>
class HandlerSlot {
public:
    void Set(Fn fn, void *user) {
        std::lock_guard<std::mutex> lock(g_handler_mutex);
        fn_ = fn;
        user_ = fn ? user : nullptr;
    }
    Fn Get(void **user) const {
        std::lock_guard<std::mutex> lock(g_handler_mutex);
        *user = user_;
        return fn_;
    }

private:
    Fn fn_ = nullptr;
    void *user_ = nullptr;
};

HandlerSlot<NotifyFn> g_notify;
HandlerSlot<TraceFn> g_trace;

}  // namespace

int Notify(const wchar_t *text, const wchar_t *caption, unsigned style) {
    void *user = nullptr;
    const NotifyFn fn = g_notify.Get(&user);
    const wchar_t *safe_text = text ? text : L"";
    const wchar_t *safe_caption = caption ? caption : L"";
    if (fn == nullptr) return DefaultNotify(safe_text, safe_caption, style);
    return fn(safe_text, safe_caption, style, user);
}

void SetNotifyHandler(NotifyFn fn, void *user) { g_notify.Set(fn, user); }

void DebugOutput(const wchar_t *text) {
    void *user = nullptr;
    const TraceFn fn = g_trace.Get(&user);
    const wchar_t *safe_text = text ? text : L"";
    if (fn == nullptr) {
        DefaultTrace(safe_text);
        return;
    }
    fn(safe_text, user);
}

void SetTraceHandler(TraceFn fn, void *user) { g_trace.Set(fn, user); }

// ---- console -------------------------------------------------------------------
// Text goes out as given: no line end is added.

namespace {

void WriteAllTo(std::FILE *stream, const std::string &bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::fflush(stream);
}

}  // namespace

void PrintStdout(const std::string &text) { WriteAllTo(stdout, text); }

void PrintStderr(const std::string &text) { WriteAllTo(stderr, text); }

}  // namespace vardex::platform
