/*
 * Lays out the payloads of the create, write, read and verify requests and hands them to
 * BuildFrame, which adds header and tail. Requests that carry a name share one helper that puts
 * the fixed fields in front of it. An encoder returns the frame length, or 0 when its input does
 * not fit. In the other direction, the parser views a chunk reply without copying it and reports
 * its condition in `check`.
 */
#include "protocol/file_requests.h"

#include <cstring>

namespace vardex::protocol {

namespace {

// Fixed fields, then the name, in one payload.
std::size_t EncodeWithName(RequestArea &out, CMD command, const std::uint8_t *fields,
                           std::size_t field_size, std::string_view name) {
    // Subtracting keeps the test free of overflow, as the field sizes passed in are 4, 8 and 12.
    // With 8 bytes of fields a name may have up to 4076 bytes.
    if (name.size() > kMaxRequestPayload - field_size) return 0;
    std::uint8_t payload[kMaxRequestPayload];
    std::memcpy(payload, fields, field_size);
    std::memcpy(payload + field_size, name.data(), name.size());
    return BuildFrame(out.data(), out.size(), command, 0, payload, field_size + name.size());
}

}  // namespace

std::size_t EncodeCreateFile(RequestArea &out, std::int32_t start, std::int32_t length,
                             std::string_view name) {
    std::uint8_t fields[8];
    PutBe32(fields, static_cast<std::uint32_t>(start));
    PutBe32(fields + 4, static_cast<std::uint32_t>(length));
    return EncodeWithName(out, CMD_CREATE_FILE, fields, sizeof fields, name);
}

std::size_t EncodeWriteFileChunk(RequestArea &out, std::uint16_t chunk, const std::uint8_t *data,
                                 std::size_t size) {
    // Comes first because it protects both the payload array and the 16-bit cast of size. Null
    // data is accepted with size 0 and gives a 16-byte frame.
    if (size > kChunkSize || (size > 0 && data == nullptr)) return 0;
    std::uint8_t payload[4 + kChunkSize];
    PutBe16(payload, chunk);
    PutBe16(payload + 2, static_cast<std::uint16_t>(size));
    if (size > 0) std::memcpy(payload + 4, data, size);
    return BuildFrame(out.data(), out.size(), CMD_WRITE_FILE, 0, payload, 4 + size);
}

std::size_t EncodeReadFileRequest(RequestArea &out, std::uint16_t chunk, std::string_view name) {
    std::uint8_t fields[4];
    PutBe16(fields, chunk);
    PutBe16(fields + 2, static_cast<std::uint16_t>(kChunkSize));
    return EncodeWithName(out, CMD_READ_FILE, fields, sizeof fields, name);
}

std::size_t EncodeVerifyWindows(RequestArea &out, std::int32_t start, std::int32_t length,
                                std::int32_t windows, std::string_view name) {
    std::uint8_t fields[12];
    PutBe32(fields, static_cast<std::uint32_t>(start));
    PutBe32(fields + 4, static_cast<std::uint32_t>(length));
    PutBe32(fields + 8, static_cast<std::uint32_t>(windows));
    return EncodeWithName(out, CMD_VERIFY, fields, sizeof fields, name);
}

// The result points into payload, so it is usable only as long as that buffer is.
FileChunk ParseFileChunk(const std::uint8_t *payload, std::size_t payload_size) {
    FileChunk chunk;
    chunk.carried = payload_size >= 2 ? payload_size - 2 : 0;
    chunk.announced = payload_size >= 2 ? GetBe16(payload) : 0;
    chunk.data = payload + 2;
    if (payload_size < 2) {
        chunk.check = FileChunk::Check::Truncated;
    } else if (chunk.announced > kChunkSize) {
        chunk.check = FileChunk::Check::TooLong;
    } else if (chunk.announced > chunk.carried) {
        // Surplus bytes are tolerated, missing ones are not: 1024 announced in a 1000-byte payload
        // leaves carried at 998 and ends here.
        chunk.check = FileChunk::Check::Truncated;
    }
    return chunk;
}

}  // namespace vardex::protocol
