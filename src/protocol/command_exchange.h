// Steps that every single-frame command operation shares.
#pragma once

#include <cstddef>
#include <string>

#include "api/prog_client.h"
#include "api/results.h"
#include "files/file_name.h"
#include "protocol/requests.h"

namespace vardex::protocol {

// One round trip: the reply area is zeroed, then the request goes out and the
// reply payload comes back into it. The status word, 65535 when the exchange failed.
inline int Exchange(CProgClient &client, CMD command, RequestArea &request, std::size_t length,
                    ReplyArea &reply) {
    reply.fill(0);
    return client.DecodeBuffer(command, request.data(), static_cast<int>(length), reply.data(),
                               nullptr);
}

// Refuses a call before anything is sent: `text` becomes the message.
inline int Refuse(CProgClient &client, const char *text, char **message) {
    client.SetMessage(text);
    if (message != nullptr) *message = client.message_buffer();
    return kRefused;
}

// The remote file name of `path`; false (and the refusal message) when there is
// no path or its name is longer than 259 bytes.
inline bool TakeRemoteName(CProgClient &client, const char *path, std::string *name,
                           char **message) {
    if (files::ExtractFileName(path, name)) return true;
    Refuse(client, path == nullptr ? files::kNoPathMessage : files::kNameTooLongMessage, message);
    return false;
}

}  // namespace vardex::protocol
