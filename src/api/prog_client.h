// The connection object behind a device handle: the host's face of one
// session with one programmer. One call at a time.
#pragma once

#include "session/session.h"

class CProgClient {
public:
    // 0 connected, or ip null/malformed (not connected); -1 connect failed or
    // did not finish within connect_timeout_ms (0: the system's own time-out).
    int OpenDevice(const char *ip, unsigned int connect_timeout_ms = 0);
    vardex::session::Session &session() { return session_; }

private:
    vardex::session::Session session_;
};
