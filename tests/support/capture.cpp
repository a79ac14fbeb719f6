/*
 * Collects trace texts and notifications for as long as a capture object lives. The constructor
 * registers a static callback with the object as its user pointer, the callback finds its way back
 * through that pointer, and the destructor removes the registration. Callbacks and readers take
 * the same mutex, so texts may arrive from other threads while a test reads.
 */
#include "support/capture.h"

#include "runtime/platform/platform.h"

namespace vardex::test {

TraceCapture::TraceCapture() { platform::SetTraceHandler(&TraceCapture::OnTrace, this); }
TraceCapture::~TraceCapture() { platform::SetTraceHandler(nullptr, nullptr); }

void TraceCapture::OnTrace(const wchar_t *text, void *user) {
    auto *self = static_cast<TraceCapture *>(user);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->lines_.emplace_back(text);
}

// Returns a copy, since a reference would be read after the lock is released.
std::vector<std::wstring> TraceCapture::lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

// A part that spans two trace texts is not found.
bool TraceCapture::Contains(const std::wstring &part) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::wstring &line : lines_)
        if (line.find(part) != std::wstring::npos) return true;
    return false;
}

void TraceCapture::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
}

NotifyCapture::NotifyCapture(int answer) : answer_(answer) {
    platform::SetNotifyHandler(&NotifyCapture::OnNotify, this);
}
NotifyCapture::~NotifyCapture() { platform::SetNotifyHandler(nullptr, nullptr); }

int NotifyCapture::OnNotify(const wchar_t *text, const wchar_t *caption, unsigned style, void *user) {
    auto *self = static_cast<NotifyCapture *>(user);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->shown_.push_back(Notification{text, caption, style});
    return self->answer_;
}

std::vector<Notification> NotifyCapture::shown() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return shown_;
}

}  // namespace vardex::test
