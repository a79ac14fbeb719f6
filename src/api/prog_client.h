// The connection object behind a device handle: the host's face of one
// session with one programmer. One call at a time.
#pragma once

#include "session/session.h"

class CProgClient {
public:
    // 0 connected, or ip null/malformed (not connected); -1 connect failed.
    int OpenDevice(const char *ip);
    vardex::session::Session &session() { return session_; }

private:
    vardex::session::Session session_;
};
