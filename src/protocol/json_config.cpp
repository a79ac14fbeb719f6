// JSON configuration text to the programmer, GPIO states from it.
#include <cstring>
#include <string_view>

#include "api/prog_client.h"
#include "protocol/command_exchange.h"
#include "protocol/gpio_state_json.h"

using vardex::protocol::Exchange;
using vardex::protocol::Refuse;
using vardex::protocol::ReplyArea;
using vardex::protocol::RequestArea;

namespace {

// Both answers carry four bytes the client does not read before their text.
constexpr int kAnswerTextOffset = 4;

}  // namespace

int CProgClient::SendConfigJson(char *text, char **message) {
    if (text == nullptr) {
        return Refuse(*this, "SendConfigJson: no text given; nothing was sent", message);
    }
    const std::string_view json(text, std::strlen(text));
    if (json.size() > vardex::protocol::kMaxRequestPayload) {
        return Refuse(*this, "SendConfigJson: text longer than 4084 bytes; nothing was sent",
                      message);
    }
    RequestArea request{};
    ReplyArea reply;
    const std::size_t length = vardex::protocol::EncodeConfigJson(request, json);
    Exchange(*this, CMD_CONFIG_JSON, request, length, reply);  // the status word is not used
    ReplyText(reply.data(), kAnswerTextOffset, message);
    return 0;
}

int CProgClient::Cmd_GPIOState(std::map<std::string, int> &states, int unused, char **message) {
    RequestArea request{};
    ReplyArea reply;
    const std::size_t length = vardex::protocol::EncodeGpioState(request);
    Exchange(*this, CMD_GPIO_STATE, request, length, reply);  // the status word is not used
    ReplyText(reply.data(), kAnswerTextOffset, message);
    // The message text is parsed, as the caller sees it.
    vardex::protocol::parseJsonFromString(message_, states);
    return 0;
}
