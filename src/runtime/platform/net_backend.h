// Between the OS-independent socket code (net_shared.cpp) and each OS backend.
// Not for use outside src/runtime/platform/.
#pragma once

#include "runtime/platform/net.h"

namespace vardex::net {

// ---- each backend's own, for SendAll ---------------------------------------------
// The last Send failed only because the send buffer is full: it may be repeated.
bool SendWouldBlock();
// Waits until s takes more data: 1 writable, 0 timed out, -1 error.
int WaitWritable(Socket s, const Deadline &deadline);
// Makes LastError() say the operation timed out.
void SetTimedOutError();

}  // namespace vardex::net
