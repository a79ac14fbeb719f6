// Writes a capture of one programming session for the dissector test: a region
// write and read-back as the library sends them, every other command, and
// malformed frames. Requests come from the protocol encoders, replies from the
// simulated programmer's device model. Frames are cut into TCP segments
// several ways: split inside the header and the payload, and several frames
// in one segment.
//
// Usage: capture_session OUT.pcap OUT.json CUT.pcap
// OUT.json lists, per direction and in stream order, the fields each frame must
// dissect to: {"requests": [{field: value, ...}, ...], "replies": [...]}, and
// "cut_frames", how many frames CUT.pcap holds: every frame of the session
// again with its payload cut short (0, 1, 2, 3, 5 and 9 bytes), each framed
// correctly, one per segment.
#include <json/json.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "sim/device_model.h"
#include "files/layout_file.h"
#include "pcap_writer.h"
#include "protocol/file_requests.h"
#include "protocol/frame.h"
#include "protocol/requests.h"

namespace {

namespace protocol = vardex::protocol;
using Bytes = std::vector<std::uint8_t>;
using Encoder = std::function<std::size_t(protocol::RequestArea &)>;

constexpr int kStart = 0x10000;
constexpr std::uint64_t kFlashSize = 128 * 1024;

Bytes Encode(const Encoder &encode) {
    protocol::RequestArea area{};
    const std::size_t length = encode(area);
    return Bytes(area.begin(), area.begin() + static_cast<std::ptrdiff_t>(length));
}

Bytes Pattern(std::size_t size, std::uint8_t seed) {
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(seed + i * 13);
    return data;
}

// The text of a reply: from its offset up to the first NUL.
std::string ReplyText(const Bytes &reply, std::size_t offset) {
    std::string text;
    for (std::size_t i = protocol::kHeaderSize + offset; i + protocol::kTailSize < reply.size() && reply[i]; ++i)
        text.push_back(static_cast<char>(reply[i]));
    return text;
}

Json::Value Registers(std::initializer_list<int> values) {
    Json::Value list(Json::arrayValue);
    for (int v : values) list.append(v);
    return list;
}

// Bytes as tshark shows them: "1c:02".
std::string Hex(const std::uint8_t *data, std::size_t size) {
    std::string text;
    char byte[4];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(byte, sizeof byte, i ? ":%02x" : "%02x", data[i]);
        text += byte;
    }
    return text;
}

class Session {
public:
    Session() : model_(Options()) {}

    bool Open(std::string *error) { return model_.Open(error); }

    // A request with the fields it must show; the device model answers it.
    void Send(const Bytes &request, Json::Value fields) {
        const auto reply = model_.Handle(request.data(), request.size(), session_);
        Add(request, std::move(fields), reply.frame);
    }
    // A request and a reply made by hand; reply_fields may name an expert text.
    void SendWithReply(const Bytes &request, Json::Value fields, const Bytes &reply, Json::Value reply_fields) {
        exchanges_.push_back({request, ExpectRequest(request, std::move(fields)), reply,
                              ExpectReply(reply, std::move(reply_fields))});
    }
    // Client bytes with no reply.
    void SendAlone(const Bytes &request, Json::Value fields) {
        exchanges_.push_back({request, std::move(fields), {}, Json::nullValue});
    }

    // Groups of 1, 2, 3 exchanges in turn: the group's requests go out as one
    // run of bytes, then its replies; each run is cut in one of three ways.
    void Write(vardex::capture::TcpCapture &capture, Json::Value &expected) const {
        std::size_t group = 1, cut = 0;
        for (std::size_t first = 0; first < exchanges_.size(); first += group, group = group % 3 + 1) {
            Bytes requests, replies;
            for (std::size_t i = first; i < first + group && i < exchanges_.size(); ++i) {
                const Exchange &e = exchanges_[i];
                requests.insert(requests.end(), e.request.begin(), e.request.end());
                replies.insert(replies.end(), e.reply.begin(), e.reply.end());
                expected["requests"].append(e.request_fields);
                if (!e.reply.empty()) expected["replies"].append(e.reply_fields);
            }
            Cut(capture, true, requests, cut++);
            Cut(capture, false, replies, cut++);
        }
    }

    // Every frame again with its payload cut short; returns how many.
    int WriteCut(vardex::capture::TcpCapture &capture) const {
        int frames = 0;
        for (const Exchange &e : exchanges_) {
            for (const Bytes *frame : {&e.request, &e.reply}) {
                if (frame->size() < protocol::kOverhead) continue;
                const auto header = protocol::ReadHeader(frame->data());
                const std::size_t payload = protocol::PayloadLength(frame->size());
                for (std::size_t cut : {0, 1, 2, 3, 5, 9}) {
                    if (cut >= payload) break;
                    const Bytes kept(frame->begin() + protocol::kHeaderSize,
                                     frame->begin() + static_cast<std::ptrdiff_t>(protocol::kHeaderSize + cut));
                    capture.Segment(frame == &e.request, protocol::MakeFrame(header.command, header.status, kept));
                    ++frames;
                }
            }
        }
        return frames;
    }

private:
    struct Exchange {
        Bytes request;
        Json::Value request_fields;
        Bytes reply;
        Json::Value reply_fields;
    };

    static vardex::sim::Options Options() {
        vardex::sim::Options options;
        options.flash_size = kFlashSize;
        return options;
    }

    static Json::Value ExpectRequest(const Bytes &request, Json::Value fields) {
        const auto header = protocol::ReadHeader(request.data());
        fields["vardex.command"] = header.command;
        fields["vardex.frame_length"] = header.length;
        return fields;
    }

    static Json::Value ExpectReply(const Bytes &reply, Json::Value fields) {
        const auto header = protocol::ReadHeader(reply.data());
        fields["vardex.command"] = header.command;
        fields["vardex.status"] = header.status;
        return fields;
    }

    void Add(const Bytes &request, Json::Value fields, const Bytes &reply) {
        const auto header = protocol::ReadHeader(reply.data());
        Json::Value reply_fields(Json::objectValue);
        if (header.command == CMD_READ_FILE && header.status == 0) {
            reply_fields["vardex.chunk_length"] = protocol::GetBe16(protocol::PayloadOf(reply.data()));
        } else if (header.command == CMD_READ_STATUS && header.status == 0) {
            reply_fields["vardex.registers"] =
                Hex(protocol::PayloadOf(reply.data()), protocol::PayloadLength(header.length));
        } else {
            const std::string text = ReplyText(reply, vardex::sim::TextOffset(header.command));
            if (!text.empty()) reply_fields[header.command == CMD_GPIO_STATE ? "vardex.json" : "vardex.text"] = text;
        }
        exchanges_.push_back({request, ExpectRequest(request, std::move(fields)), reply,
                              ExpectReply(reply, std::move(reply_fields))});
    }

    static void Cut(vardex::capture::TcpCapture &capture, bool to_server, const Bytes &run, std::size_t way) {
        if (run.empty()) return;
        std::vector<std::size_t> sizes;
        switch (way % 3) {
        case 0: sizes = {run.size()}; break;             // whole frames, several in one segment
        case 1: sizes = {3, 6, run.size() / 2}; break;   // inside the sync/length, the header, the payload
        default: sizes = {700}; break;                   // every 700 bytes: long frames span segments
        }
        std::size_t at = 0;
        for (std::size_t i = 0; at < run.size(); ++i) {
            const std::size_t size = std::min(sizes[std::min(i, sizes.size() - 1)], run.size() - at);
            capture.Segment(to_server, Bytes(run.begin() + static_cast<std::ptrdiff_t>(at),
                                             run.begin() + static_cast<std::ptrdiff_t>(at + size)));
            at += size;
        }
    }

    vardex::sim::DeviceModel model_;
    vardex::sim::Session session_;
    std::vector<Exchange> exchanges_;
};

Json::Value Fields(std::initializer_list<std::pair<const char *, Json::Value>> fields) {
    Json::Value object(Json::objectValue);
    for (const auto &[name, value] : fields) object[name] = value;
    return object;
}

// Create a remote file, then its chunks, as an upload does.
void Upload(Session &s, const std::string &name, int start, const Bytes &data) {
    const int length = static_cast<int>(data.size());
    s.Send(Encode([&](auto &a) { return protocol::EncodeCreateFile(a, start, length, name); }),
           Fields({{"vardex.start", start}, {"vardex.length", length}, {"vardex.file_name", name}}));
    for (std::size_t at = 0, chunk = 0; at < data.size(); at += protocol::kChunkSize, ++chunk) {
        const std::size_t n = std::min(protocol::kChunkSize, data.size() - at);
        s.Send(Encode([&](auto &a) {
                   return protocol::EncodeWriteFileChunk(a, static_cast<std::uint16_t>(chunk), data.data() + at, n);
               }),
               Fields({{"vardex.chunk", static_cast<Json::UInt>(chunk)}, {"vardex.chunk_length", static_cast<Json::UInt>(n)}}));
    }
}

Bytes Text(const std::string &text) { return Bytes(text.begin(), text.end()); }

// A region write and read-back of 2500 bytes at kStart, as the library's flows send them.
void RegionWriteAndReadBack(Session &s) {
    const Bytes image = Pattern(2500, 7);
    const int length = static_cast<int>(image.size());
    s.Send(Encode([&](auto &a) { return protocol::EncodeEraseRange(a, kStart, 0x1000); }),
           Fields({{"vardex.start", kStart}, {"vardex.length", 0x1000}}));
    Upload(s, vardex::files::kRomLayoutName, 0,
           Text(vardex::files::RomLayoutText(kStart, length, static_cast<int>(kFlashSize))));
    Upload(s, "app.bin", kStart, image);
    s.Send(Encode([&](auto &a) { return protocol::EncodeWriteRange(a, kStart, length); }),
           Fields({{"vardex.start", kStart}, {"vardex.length", length}}));
    s.Send(Encode([&](auto &a) { return protocol::EncodeReadRange(a, "back.bin", kStart, length); }),
           Fields({{"vardex.file_name", "back.bin"}, {"vardex.start", kStart}, {"vardex.length", length}}));
    for (std::uint16_t chunk = 0; chunk < 3; ++chunk)
        s.Send(Encode([&](auto &a) { return protocol::EncodeReadFileRequest(a, chunk, "back.bin"); }),
               Fields({{"vardex.chunk", chunk}, {"vardex.chunk_size", 1024}, {"vardex.file_name", "back.bin"}}));

    int windows = 0;
    const std::string verify_layout = vardex::files::VerifyLayoutText(kStart, length, &windows);
    Upload(s, vardex::files::kVerifyLayoutName, 0, Text(verify_layout));
    s.Send(Encode([&](auto &a) { return protocol::EncodeVerifyWindows(a, kStart, length, windows, "app.bin"); }),
           Fields({{"vardex.start", kStart}, {"vardex.length", length}, {"vardex.windows", windows},
                   {"vardex.file_name", "app.bin"}}));
}

void EveryOtherCommand(Session &s) {
    s.Send(Encode([](auto &a) { return protocol::EncodeVerify(a, "app.bin"); }), Fields({{"vardex.file_name", "app.bin"}}));
    s.Send(Encode([](auto &a) { return protocol::EncodeEraseAll(a); }), Json::Value(Json::objectValue));
    Upload(s, "whole.bin", 0, Pattern(100, 1));
    s.Send(Encode([](auto &a) { return protocol::EncodeWriteAll(a); }), Json::Value(Json::objectValue));
    s.Send(Encode([](auto &a) { return protocol::EncodeReadAll(a, "dump.bin"); }), Fields({{"vardex.file_name", "dump.bin"}}));
    // A path ending in a separator leaves an empty remote name.
    s.Send(Encode([](auto &a) { return protocol::EncodeReadRange(a, "", 0, 16); }),
           Fields({{"vardex.file_name", ""}, {"vardex.start", 0}, {"vardex.length", 16}}));
    s.Send(Encode([](auto &a) { return protocol::EncodeGpio(a, 5, 1); }),
           Fields({{"vardex.pin", 5}, {"vardex.gpio_mode", 1}, {"vardex.state", 1}}));
    s.Send(Encode([](auto &a) { return protocol::EncodeGpioState(a); }), Json::Value(Json::objectValue));
    s.Send(Encode([](auto &a) { return protocol::EncodeConfigJson(a, R"({"spi_mhz":20})"); }),
           Fields({{"vardex.json", R"({"spi_mhz":20})"}}));
    s.Send(Encode([](auto &a) { return protocol::EncodeReadStatus(a, 3); }), Fields({{"vardex.count", 3}}));
    s.Send(Encode([](auto &a) { return protocol::EncodeWriteStatus(a, 2, 0x1c, 0x02); }),
           Fields({{"vardex.count", 2}, {"vardex.register", Registers({0x1c, 0x02})}}));
    s.Send(Encode([](auto &a) { return protocol::EncodeProgCtrlEn(a, 0x80000003u, 3.3f); }),
           Fields({{"vardex.mask", 0x80000003u}, {"vardex.volts", 3.3}}));
}

// Frames a dissector must mark, not choke on.
void MalformedFrames(Session &s) {
    Bytes bad_sync = Encode([](auto &a) { return protocol::EncodeGpio(a, 6, 0); });
    bad_sync[0] = 0xAA;
    s.Send(bad_sync, Fields({{"expert", "sync"}}));
    Bytes bad_tail = Encode([](auto &a) { return protocol::EncodeGpio(a, 6, 0); });
    bad_tail.back() = 0x00;
    s.Send(bad_tail, Fields({{"expert", "tail"}}));
    s.Send(protocol::MakeFrame(CMD_GPIO, 0, {0x05}), Fields({{"expert", "payload"}}));
    s.Send(protocol::MakeFrame(99, 0, {}), Fields({{"expert", "unknown command"}}));
    // A chunk reply announcing more bytes than it carries.
    s.SendWithReply(Encode([](auto &a) { return protocol::EncodeReadFileRequest(a, 0, "x.bin"); }),
                    Fields({{"vardex.chunk", 0}}), protocol::MakeFrame(CMD_READ_FILE, 0, {0x04, 0x00, 1, 2, 3}),
                    Fields({{"vardex.chunk_length", 1024}, {"expert", "carries"}}));
    // Last: a frame length below the 12-byte minimum.
    s.SendAlone({0xFF, 0xFF, 0x00, 0x04}, Fields({{"vardex.frame_length", 4}, {"expert", "frame length"}}));
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s OUT.pcap OUT.json CUT.pcap\n", argv[0]);
        return 2;
    }
    Session session;
    std::string error;
    if (!session.Open(&error)) {
        std::fprintf(stderr, "device model: %s\n", error.c_str());
        return 1;
    }
    RegionWriteAndReadBack(session);
    EveryOtherCommand(session);
    MalformedFrames(session);

    // A file, not traffic: the addresses only label the two ends.
    vardex::capture::TcpCapture capture(0x7f000001, 40000, 0x7f000002, 9002);
    Json::Value expected(Json::objectValue);
    if (!capture.Open(argv[1])) {
        std::perror(argv[1]);
        return 1;
    }
    session.Write(capture, expected);
    vardex::capture::TcpCapture cut(0x7f000001, 40001, 0x7f000002, 9002);
    if (!cut.Open(argv[3])) {
        std::perror(argv[3]);
        return 1;
    }
    expected["cut_frames"] = session.WriteCut(cut);
    std::ofstream json(argv[2]);
    json << expected;
    if (!capture.Close() || !cut.Close() || !json.flush()) {
        std::fprintf(stderr, "cannot write %s, %s or %s\n", argv[1], argv[2], argv[3]);
        return 1;
    }
    return 0;
}
