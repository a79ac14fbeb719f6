/*
 * Runs one command row against the session: encode, exchange, take the reply, log. The log step
 * comes last because it is handed the final status and the session's message text.
 */
#include "commands/command_runner.h"

namespace vardex::commands {

session::Reply RunCommand(session::Session &session, const CommandRow &row, const CommandArgs &args, char **message) {
    protocol::RequestArea request{};
    const std::size_t length = row.encode(request, args);
    session::Reply reply = session.DecodeBuffer(request.data(), length);
    // A row with its own take_reply sets the status itself, and its text_offset then goes unused.
    if (row.take_reply != nullptr)
        reply.status = row.take_reply(session, reply, args, message);
    else
        session.ReplyText(reply, row.text_offset, message);
    if (row.log != nullptr) row.log(args, reply.status, session.message_buffer());
    return reply;
}

}  // namespace vardex::commands
