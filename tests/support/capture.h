// Captures what the library sends to the debug trace and to notifications while
// the object lives; the defaults come back when it goes. One of each at a time.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace vardex::test {

class TraceCapture {
public:
    TraceCapture();
    ~TraceCapture();
    TraceCapture(const TraceCapture &) = delete;
    TraceCapture &operator=(const TraceCapture &) = delete;

    std::vector<std::wstring> lines() const;  // each trace text as handed over
    bool Contains(const std::wstring &part) const;
    void Clear();

private:
    static void OnTrace(const wchar_t *text, void *user);
    mutable std::mutex mutex_;
    std::vector<std::wstring> lines_;
};

struct Notification {
    std::wstring text;
    std::wstring caption;
    unsigned style;
};

class NotifyCapture {
public:
    explicit NotifyCapture(int answer = 1);  // what every notification answers
    ~NotifyCapture();
    NotifyCapture(const NotifyCapture &) = delete;
    NotifyCapture &operator=(const NotifyCapture &) = delete;

    std::vector<Notification> shown() const;

private:
    static int OnNotify(const wchar_t *text, const wchar_t *caption, unsigned style, void *user);
    int answer_;
    mutable std::mutex mutex_;
    std::vector<Notification> shown_;
};

}  // namespace vardex::test
