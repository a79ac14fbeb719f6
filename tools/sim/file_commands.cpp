// CREATE_FILE, WRITE_FILE and READ_FILE: moving files to and from the programmer.
#include <fmt/format.h>

#include <algorithm>

#include "device_model.h"
#include "protocol/frame.h"
#include "remote_name.h"
#include "reply.h"

namespace vardex::sim {

namespace protocol = vardex::protocol;

namespace {

// Both chunk size checks use this constant, but their refusal texts spell out 1024, so the two
// must change together.
constexpr std::size_t kMaxChunk = protocol::kChunkSize;  // 1024 data bytes a chunk
constexpr std::size_t kReadFileTextOffset = 4;

}  // namespace

// Takes two big-endian numbers, then a name that runs to the end of the payload without a
// terminator.
Answer DeviceModel::OnCreateFile(const Request &request) {
    if (request.size < 8) return TextAnswer(kMalformed, "CREATE_FILE takes start, length and a name");
    const std::uint32_t start = protocol::GetBe32(request.payload);
    const std::uint32_t length = protocol::GetBe32(request.payload + 4);
    const std::string name(reinterpret_cast<const char *>(request.payload + 8), request.size - 8);
    if (std::string why = CheckRemoteName(name); !why.empty()) return TextAnswer(kBadArgument, why);
    if (std::string why = files_.Create(name, start, length); !why.empty()) return TextAnswer(kBadArgument, why);
    // The session moves on only once the store has accepted the file, so a refused CREATE_FILE
    // leaves it pointing at its former one.
    request.session.current_file = name;
    request.session.next_chunk = 0;
    request.session.received = 0;
    return TextAnswer(kDone, fmt::format("created {} for {} bytes at {}", Printable(name), length, HexAddress(start)));
}

// Chunks are numbered from 0 and must arrive without gaps or repeats. A file announced with 2500
// bytes and sent in full chunks takes 1024, 1024 and 452 bytes; a further chunk with even one byte
// is refused.
Answer DeviceModel::OnWriteFile(const Request &request) {
    if (request.size < 4) return TextAnswer(kMalformed, "WRITE_FILE takes chunk number, length and data");
    const std::uint16_t chunk = protocol::GetBe16(request.payload);
    const std::uint16_t length = protocol::GetBe16(request.payload + 2);
    if (length != request.size - 4)
        return TextAnswer(kMalformed, fmt::format("chunk {} announces {} bytes and carries {}", chunk, length,
                                                  request.size - 4));
    if (length > kMaxChunk) return TextAnswer(kBadArgument, fmt::format("chunk of {} bytes, at most 1024", length));
    Session &session = request.session;
    // The session keeps a name, not a pointer, so the record is looked up again for each chunk;
    // another connection may have replaced it in between.
    const StoredFile *file = session.current_file.empty() ? nullptr : files_.Find(session.current_file);
    if (!file) return TextAnswer(kOutOfSequence, "no current file: send CMD_CREATE_FILE first");
    const std::string name = Printable(session.current_file);
    // What this session appended must be all the file holds. A different size shows that the file
    // was written or replaced elsewhere, and appending would mix two uploads.
    if (file->data.size() != session.received)
        return TextAnswer(kOutOfSequence, name + " was created again elsewhere; create it anew");
    if (chunk != session.next_chunk)
        return TextAnswer(kOutOfSequence, fmt::format("chunk {} out of order, expected {}", chunk, session.next_chunk));
    if (session.received + length > file->length)
        return TextAnswer(kOutOfSequence,
                          fmt::format("chunk {} passes the announced length {} of {}", chunk, file->length, name));
    if (std::string why = files_.Append(session.current_file, request.payload + 4, length); !why.empty())
        return TextAnswer(kBadArgument, why);
    // Counted after the append succeeded, so received keeps matching the stored size and
    // next_chunk still names a chunk that failed.
    ++session.next_chunk;
    session.received += length;
    return TextAnswer(kDone, fmt::format("chunk {} stored, {} of {} bytes of {}", chunk, session.received,
                                         file->length, name));
}

Answer DeviceModel::OnReadFile(const Request &request) {
    if (request.size < 4)
        return TextAnswer(kMalformed, "READ_FILE takes chunk number, chunk size and a name", kReadFileTextOffset);
    const std::uint16_t chunk = protocol::GetBe16(request.payload);
    const std::uint16_t chunk_size = protocol::GetBe16(request.payload + 2);
    const std::string name(reinterpret_cast<const char *>(request.payload + 4), request.size - 4);
    if (std::string why = CheckRemoteName(name); !why.empty())
        return TextAnswer(kBadArgument, why, kReadFileTextOffset);
    if (chunk_size == 0 || chunk_size > kMaxChunk)
        return TextAnswer(kBadArgument, fmt::format("chunk size {} outside 1..1024", chunk_size), kReadFileTextOffset);
    const StoredFile *file = files_.Find(name);
    if (!file) return TextAnswer(kNoSuchFile, "no such file: " + Printable(name), kReadFileTextOffset);
    // The client has to keep chunk_size the same for a whole file, as the offset is a product.
    // With 2500 stored bytes and a size of 1024, chunk 2 starts at 2048 and returns 452 bytes;
    // chunk 3 starts at 3072, past the end, and returns a count of 0 instead of an error.
    const std::uint64_t offset = std::uint64_t{chunk} * chunk_size;
    const std::size_t n = offset >= file->data.size()
                              ? 0
                              : static_cast<std::size_t>(std::min<std::uint64_t>(chunk_size, file->data.size() - offset));
    Answer answer;
    // The data reply is a two-byte big-endian count and then the bytes, so data starts at offset 2
    // while refusal texts start at 4.
    answer.payload.resize(2 + n);
    protocol::PutBe16(answer.payload.data(), static_cast<std::uint16_t>(n));
    if (n) std::copy_n(file->data.begin() + static_cast<long>(offset), n, answer.payload.begin() + 2);
    return answer;
}

}  // namespace vardex::sim
