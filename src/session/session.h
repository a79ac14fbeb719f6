// One connection to one programmer: the transport, the receive and message
// buffers, the progress handler and the exchange time-out, and the steps that
// every command shares. One call at a time.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/frame.h"
#include "protocol/frame_reader.h"
#include "session/results.h"
#include "transport/client.h"

namespace vardex::session {

// By default each wait for reply bytes, and a send the peer does not take, is
// bounded: 500 s.
constexpr std::chrono::seconds kDefaultWait{500};
// Requests a transfer may keep in flight: 1 is stop-and-wait. At the most,
// 64 frames of about 1 KiB each way fit the socket buffers of both ends.
constexpr unsigned kMaxTransferWindow = 64;

// What one exchange brought back. The payload views the receive buffer and
// stays valid until the next exchange.
struct Reply {
    int status = kExchangeFailed;           // the reply's status word; 65535 when the exchange failed
    const std::uint8_t *payload = nullptr;  // the reply payload, at most 4096 bytes of it
    std::size_t payload_size = 0;           // 0 when the exchange failed
    std::size_t frame_length = 0;           // bytes 2-3 of the reply; 0 when the exchange failed
};

// Bytes done and the total (0 when not known in advance).
using ProgressFn = void (*)(void *user, unsigned long long done, unsigned long long total);

class Session {
public:
    // ---- connection ----
    // Remembers `address` and connects to it, giving up after
    // `connect_timeout_ms` (0: the system's own connect time-out). 0
    // connected, -1 not (the transport traced why).
    int Connect(const char *address, std::uint16_t port, unsigned int connect_timeout_ms = 0);
    int Close() { return transport_.Close(); }
    bool IsConnected() const { return transport_.connected(); }
    const std::string &address() const { return address_; }

    // A reply is only ever taken as the answer to its own request. After an
    // exchange fails (nothing sent, no whole reply, a frame length outside
    // 12..8192) the connection is closed at once and, on a connection that
    // was made, connected again to the same address (traced) before the next
    // request. Bytes that are there before a request goes out with no other
    // in flight answer no request: at the start of a call (BeginCall) they
    // are discarded and the connection is made again (traced); later in the
    // call they fail the request (65535, traced), for what came before may
    // have been answered by the wrong reply. A transfer that kept several
    // requests in flight fails at its end when anything more came.
    void BeginCall() { call_start_ = true; }
    // A reply came that cannot be the answer to its request (a chunk that does
    // not parse, more bytes than the file holds): the connection is closed
    // and made again before the next request, as after a failed exchange.
    void RejectReply() { FailExchange(); }

    // ---- the exchange (DecodeBuffer) ----
    // Sends one request frame of `length` bytes and collects one reply frame
    // into the receive buffer. A failed exchange gives status 65535 and no payload.
    Reply DecodeBuffer(const std::uint8_t *request, std::size_t length);
    // Bounds each exchange, the send of its request and the wait for its whole
    // reply, to `milliseconds`; 0 restores the default (500 s for a send and
    // for each wait for reply bytes).
    void SetExchangeTimeoutMs(unsigned int milliseconds) { exchange_timeout_ms_ = milliseconds; }

    // ---- frames in flight (a transfer window) ----
    // Sends `count` request frames, `length` bytes in all back to back at
    // `requests`, in one send without waiting for their replies, within the
    // exchange time-out; false when they could not be sent (none is then in
    // flight, and with none in flight before, nothing went out).
    bool SendRequests(const std::uint8_t *requests, std::size_t length, std::size_t count);
    // The reply NextReply() collects next, or the failure it reports, is in
    // the receive buffer already: it will not wait for the connection.
    bool ReplyBuffered() const { return reader_.Ready(); }
    // Collects the reply to the oldest request in flight (a bound set with
    // SetExchangeTimeoutMs counts from this call). Bytes of later replies
    // that came with it are kept for them. `more_awaited` is the caller's
    // count of requests still in flight after this one.
    Reply NextReply(bool more_awaited);
    // Takes `count` replies off the connection; stops at the first that does
    // not come. false when one did not come or more came than were asked for.
    bool DiscardReplies(std::size_t count);
    // Frames a file transfer keeps in flight: 0 is taken as 1, more than 64 as
    // 64. With more than one, each receive takes up to the whole receive
    // buffer's room, not 4096 bytes.
    void SetTransferWindow(unsigned frames);
    unsigned transfer_window() const { return transfer_window_; }

    // ---- the message buffer ----
    // Reply-text step: the reply's UTF-8 text from payload + offset becomes
    // the message text; *message (when given) then points at the buffer.
    void ReplyText(const Reply &reply, std::size_t offset, char **message);
    // The library's own texts are UTF-8 (a host path in them goes through
    // platform::HostTextToUtf8) and reach the buffer in the callers' encoding,
    // as reply texts do: UTF-8 on POSIX, the OEM code page on Windows.
    // Refuses a call before anything is sent: `text` becomes the message; -1.
    int Refuse(const std::string &text, char **message);
    // Replaces the message text with `text` (cut at a character to fit, NUL kept).
    void SetMessage(const char *text);
    // Appends `text` only as far as the buffer holds it with its NUL.
    void AppendMessage(const char *text);
    // Zeroes the whole message buffer: the empty text, no older text behind it.
    void ClearMessage();
    // Points *message (when given) at the message buffer.
    void PointAtMessage(char **message);
    char *message_buffer() { return message_; }

    // ---- progress ----
    void SetProgressHandler(ProgressFn fn, void *user) {
        progress_fn_ = fn;
        progress_user_ = user;
    }
    ProgressFn progress_fn() const { return progress_fn_; }
    void *progress_user() const { return progress_user_; }
    void ReportProgress(unsigned long long done, unsigned long long total) const {
        if (progress_fn_) progress_fn_(progress_user_, done, total);
    }
    // The size of the next download when the flow knows it (a range read), else 0.
    void ExpectDownloadSize(unsigned long long bytes) { expected_download_ = bytes; }
    unsigned long long expected_download() const { return expected_download_; }

private:
    TCPClient transport_;
    std::string address_ = "0.0.0.0";
    using Deadline = vardex::net::Deadline;
    // The end of an exchange that starts now: the time-out set, or none.
    Deadline ExchangeDeadline() const;
    bool SendRequests(const std::uint8_t *requests, std::size_t length, std::size_t count, const Deadline &deadline);
    // Collects the next reply frame, from what the receive buffer holds or
    // from the connection, by the exchange's deadline.
    Reply CollectReply(const Deadline &exchange);

    // ---- keeping each reply to its own request (connection_state.cpp) ----
    // Before a request goes out with none in flight; false fails it unsent.
    bool PrepareForRequest();
    // After the last reply a window was waiting for; false fails that reply.
    bool CheckNothingMoreCame();
    // Closes the connection; the next request connects again.
    void FailExchange();
    bool Reconnect(const wchar_t *why);
    // Takes what has arrived on the socket by `until` (by default: already)
    // into the receive buffer: the bytes taken.
    std::size_t TakeWaitingBytes(const Deadline &until = Deadline::In(std::chrono::seconds(0)));

    unsigned int exchange_timeout_ms_ = 0;  // 0: the default waits
    unsigned int connect_timeout_ms_ = 0;   // 0: the system's
    std::uint16_t port_ = 0;
    unsigned transfer_window_ = 1;
    // The receive buffer: replies are cut from it, a frame length outside
    // 12..8192 ends the exchange.
    protocol::FrameReader reader_{protocol::FrameLimits{}};
    bool connected_once_ = false;  // a connect succeeded: failures are followed by reconnects
    bool reconnect_due_ = false;   // an exchange failed: connect again before the next request
    bool call_start_ = false;      // the next request is its call's first
    std::size_t awaited_ = 0;      // requests sent whose replies are not taken yet
    bool windowed_ = false;        // more than one was in flight since awaited_ was last 0
    // When each request in flight went out (a ring, oldest at sent_first_),
    // and the longest a reply took since awaited_ was last 0: a programmer
    // that answers in order has answered the last request within about that.
    std::array<Deadline::Clock::time_point, kMaxTransferWindow + 1> sent_at_{};
    std::size_t sent_first_ = 0;
    Deadline::Clock::time_point last_sent_{};
    Deadline::Clock::duration slowest_reply_{};
    char message_[kMessageSize] = "Error Message";
    ProgressFn progress_fn_ = nullptr;
    void *progress_user_ = nullptr;
    unsigned long long expected_download_ = 0;
};

}  // namespace vardex::session
