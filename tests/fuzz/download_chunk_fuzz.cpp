// The reply to one READ_FILE chunk: a chunk length, then that many bytes. A
// chunk is taken only when it lies wholly inside what the reply carries.
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz_check.h"
#include "protocol/file_requests.h"
#include "protocol/frame.h"

namespace protocol = vardex::protocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size > protocol::kReplyAreaSize) return 0;
    // An exact copy, so that reading past the payload is a heap overflow (and,
    // as the library's reply area, never a null pointer).
    const std::unique_ptr<std::uint8_t[]> payload(new std::uint8_t[size]);
    if (size) std::memcpy(payload.get(), data, size);
    const protocol::FileChunk chunk = protocol::ParseFileChunk(payload.get(), size);
    if (chunk.check != protocol::FileChunk::Check::Ok) return 0;
    FUZZ_CHECK(size >= 2);
    FUZZ_CHECK(chunk.announced <= protocol::kChunkSize);
    FUZZ_CHECK(chunk.data == payload.get() + 2);
    FUZZ_CHECK(chunk.announced <= size - 2);
    unsigned sum = 0;
    for (std::size_t i = 0; i < chunk.announced; ++i) sum += chunk.data[i];  // every byte is readable
    (void)sum;
    return 0;
}
