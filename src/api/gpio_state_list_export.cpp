// VardexGPIOStateList: the GPIO states into a plain array, for hosts that
// cannot share a std::map with the module.
#include <cstring>
#include <map>
#include <string>

#include "api/no_throw.h"
#include "api/prog_client.h"
#include "commands/commands.h"
#include "runtime/platform/utf8_cut.h"
#include "session/results.h"
#include "vardex.h"

// Hosts compare results with the header's numbers while the code returns the library's, so the
// build stops when the two drift apart.
static_assert(VARDEX_REFUSED == vardex::kRefused && VARDEX_EXCHANGE_FAILED == vardex::kExchangeFailed,
              "public results differ from the library's");
static_assert(VARDEX_CHUNK_SIZE == vardex::kChunkSize && VARDEX_MAX_CHUNKS == vardex::kMaxChunks &&
                  VARDEX_MESSAGE_SIZE == vardex::kMessageSize && VARDEX_CONFIG_TEXT_MAX == vardex::kConfigTextMax,
              "public limits differ from the library's");

namespace {

// Copies name into a pin's name field, cut at a UTF-8 character boundary so that its NUL fits.
void PutPinName(const std::string &name, char (&field)[VARDEX_PIN_NAME_SIZE]) {
    // The last byte is kept back for the NUL. field is a reference to the whole array, so sizeof
    // gives the array's size; with a plain pointer it would give the pointer's.
    const std::size_t length = vardex::platform::Utf8CutLength(name.data(), name.size(), sizeof field - 1);
    std::memcpy(field, name.data(), length);
    field[length] = '\0';
}

// Reads into a local map first, so the caller's array is written only after the read and the room
// check have both passed. *count ends as 0 after a failed read, as the number needed when room is
// short, and as the number copied on success.
int ListGpioStates(vardex::session::Session &session, VardexPinState *states, int capacity, int *count,
                   char **message) {
    *count = 0;
    std::map<std::string, int> read;
    const int result = vardex::commands::ReadGpioStateObject(session, &read, message);
    if (result != 0) return result;
    const int needed = static_cast<int>(read.size());
    // With 12 pins and a capacity of 8, *count becomes 12 and nothing is copied, so the host can
    // call again with room for 12. A negative capacity lands here too and is shown as 0.
    if (capacity < needed) {
        *count = needed;
        return session.Refuse("VardexGPIOStateList: the programmer reports " + std::to_string(needed) +
                                  " pins, room for " + std::to_string(capacity < 0 ? 0 : capacity) + "; nothing copied",
                              message);
    }
    // The map yields names in ascending order, and *count doubles as the next free index. Names
    // that differ only beyond the cut come out alike.
    for (const auto &[name, state] : read) {
        PutPinName(name, states[*count].name);
        states[*count].state = state;
        ++*count;
    }
    return 0;
}

}  // namespace

// A null pointer returns kRefused with count and message untouched. states must be non-null even
// with capacity 0, so asking for the size alone still needs a real pointer.
extern "C" int VardexGPIOStateList(CProgClient *handle, VardexPinState *states, int capacity, int *count,
                                   char **message) {
    if (handle == nullptr || states == nullptr || count == nullptr) return vardex::kRefused;
    return NoThrow(handle, message,
                   [&] { return ListGpioStates(handle->session(), states, capacity, count, message); });
}
