// Results that the library itself gives, besides the programmer's status words.
#pragma once

namespace vardex {

// The call was refused before anything was sent (bad argument, name too long,
// host file missing or unreadable); the message buffer says why.
inline constexpr int kRefused = -1;

}  // namespace vardex
