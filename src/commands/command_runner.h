// The shape every single-frame command shares: encode the request, exchange
// it, take the reply (by default the reply-text step), write the log line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "protocol/requests.h"
#include "session/session.h"

namespace vardex::commands {

// What a command's request, reply handling and log line are made of; each
// command fills the fields it uses.
struct CommandArgs {
    int pin = 0;
    int state = 0;
    std::uint32_t mask = 0;
    float value = 0;
    int count = 0;
    unsigned char *registers = nullptr;  // at least two bytes, and `count` for a read
    int start = 0;
    int length = 0;
    int windows = 0;
    std::string_view name;  // a remote file name, or the JSON text
};

struct CommandRow {
    const char *name;  // for the reader: the operation's own name
    std::size_t (*encode)(protocol::RequestArea &out, const CommandArgs &args);
    std::size_t text_offset;  // where the reply text starts in the payload
    // Replaces the reply-text step (null: the step at text_offset) and gives
    // the call's result: the status word, or 65535 for a reply that does not
    // answer the request.
    int (*take_reply)(session::Session &session, const session::Reply &reply, const CommandArgs &args, char **message);
    // The outcome's log line (null: none). `message` is the message text.
    void (*log)(const CommandArgs &args, int status, const char *message);
};

// Runs one row; the reply's status is the call's result. The reply's payload stays valid until the next exchange.
session::Reply RunCommand(session::Session &session, const CommandRow &row, const CommandArgs &args, char **message);

}  // namespace vardex::commands
