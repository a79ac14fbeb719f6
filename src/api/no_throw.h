// Nothing crosses into the host as an exception. An operation that throws (out
// of memory, a dependency failing) ends with 65535 and says why in the message.
#pragma once

#include <exception>
#include <string>

#include "api/prog_client.h"
#include "session/results.h"

template <class Operation>
int NoThrow(CProgClient *handle, char **message, Operation &&operation) noexcept {
    const char *why = "unknown failure";
    try {
        handle->session().BeginCall();
        return operation();
    } catch (const std::exception &e) {
        why = e.what();
    } catch (...) {
    }
    vardex::session::Session &session = handle->session();
    try {
        session.SetMessage((std::string("internal error: ") + why).c_str());
    } catch (...) {
        session.SetMessage("internal error");
    }
    session.PointAtMessage(message);
    return vardex::kExchangeFailed;
}
