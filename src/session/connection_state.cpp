// Keeping each reply to its own request: a connection whose exchange failed,
// or on which bytes came that answer no request, is brought back to a known
// state (closed and connected again) before anything more is asked on it.
#include <string>

#include "runtime/log.h"
#include "session/session.h"

namespace vardex::session {

namespace {

// The address has passed the dotted-quad check, so it is ASCII.
std::wstring Widen(const std::string &ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Byte counts here are below the receive buffer's 8192.
unsigned Count(std::size_t bytes) { return static_cast<unsigned>(bytes); }

}  // namespace

bool Session::PrepareForRequest() {
    const bool call_start = call_start_;
    call_start_ = false;
    if (reconnect_due_) return Reconnect(L"after a failed exchange");
    if (!transport_.connected()) return true;  // the send fails as on any connection that is not there
    // Bytes beyond the last reply are in the buffer already; a new call also
    // looks at what is waiting on the socket (once a call, not once a request).
    std::size_t stray = reader_.Buffered();
    if (call_start) stray += TakeWaitingBytes();
    if (stray == 0) return true;
    if (call_start) {
        TraceDebug(L"%u bytes came from %ls before the request and answer none: discarded\n", Count(stray),
                   Widen(address_).c_str());
        return Reconnect(L"to start the call clean");
    }
    TraceDebug(L"%u bytes came from %ls before the request: an earlier request may have been answered by "
               L"the wrong reply, the call fails\n",
               Count(stray), Widen(address_).c_str());
    FailExchange();
    return false;
}

bool Session::CheckNothingMoreCame() {
    // A reply too many anywhere in a window shows only at its end, as one
    // more than was asked for: the answer to the last request, a round trip
    // after it went out. It is waited for until one and a half times the
    // slowest reply of this transfer has passed since then; a healthy
    // transfer pays about half a round trip for it.
    windowed_ = false;
    const Deadline until = Deadline::At(last_sent_ + slowest_reply_ + slowest_reply_ / 2);
    slowest_reply_ = {};
    std::size_t stray = reader_.Buffered();
    if (stray == 0) stray = TakeWaitingBytes(until);
    if (stray == 0) return true;
    TraceDebug(L"%u bytes came from %ls after the last reply of a transfer: they answer no request, the "
               L"transfer fails\n",
               Count(stray), Widen(address_).c_str());
    FailExchange();
    return false;
}

void Session::FailExchange() {
    reader_.Clear();
    awaited_ = 0;
    sent_first_ = 0;
    windowed_ = false;
    slowest_reply_ = {};
    if (!connected_once_) return;  // a handle that never connected stays as it is
    transport_.Close();
    reconnect_due_ = true;
}

bool Session::Reconnect(const wchar_t *why) {
    transport_.Close();
    reader_.Clear();
    TraceDebug(L"connection to %ls:%u closed; connecting again %ls\n", Widen(address_).c_str(),
               static_cast<unsigned>(port_), why);
    // The connect's own bound, else the exchange's: a programmer that is gone
    // must not hold every later call for the system's connect time-out.
    const unsigned bound_ms = connect_timeout_ms_ != 0 ? connect_timeout_ms_ : exchange_timeout_ms_;
    const Deadline deadline = bound_ms != 0 ? Deadline::InMs(bound_ms) : Deadline::Never();
    reconnect_due_ = transport_.Connect(address_.c_str(), port_, deadline) != 0;
    return !reconnect_due_;
}

std::size_t Session::TakeWaitingBytes(const Deadline &until) {
    std::size_t taken = 0;
    for (bool first = true;; first = false) {
        const protocol::FrameReader::Room room = reader_.Space();
        if (room.size == 0) break;
        const int count = first ? transport_.ReceiveWaiting(reinterpret_cast<char *>(room.data),
                                                            static_cast<int>(room.size), until)
                                : transport_.ReceiveWaiting(reinterpret_cast<char *>(room.data),
                                                            static_cast<int>(room.size));
        if (count <= 0) break;  // nothing more, or closed: the next exchange finds out
        reader_.Commit(static_cast<std::size_t>(count));
        taken += static_cast<std::size_t>(count);
    }
    return taken;
}

}  // namespace vardex::session
