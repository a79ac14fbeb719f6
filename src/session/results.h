// Results that the library itself gives, besides the programmer's status
// words, and the limits every layer above the session shares.
#pragma once

#include <cstddef>

#include "protocol/file_requests.h"
#include "protocol/frame.h"

namespace vardex {

// The call was refused before anything was sent (bad argument, name too long,
// host file missing or unreadable); the message buffer says why.
inline constexpr int kRefused = -1;
// Nothing could be sent, or no complete reply came. A programmer that sends
// the status word 65535 cannot be told from this.
inline constexpr int kExchangeFailed = 65535;

// The message buffer of a connection, NUL included.
inline constexpr std::size_t kMessageSize = 4096;
// The longest JSON configuration text: one request's payload.
inline constexpr std::size_t kConfigTextMax = protocol::kMaxRequestPayload;
// File transfer chunk, and chunks in one transfer (16-bit chunk numbers).
inline constexpr std::size_t kChunkSize = protocol::kChunkSize;
inline constexpr std::size_t kMaxChunks = protocol::kMaxChunks;

}  // namespace vardex
