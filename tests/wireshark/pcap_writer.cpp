/*
 * Builds IPv4/TCP packets in memory and appends each to a pcap file as one record. Open writes the
 * file header and the handshake, Segment adds data, and both go through Packet, which reads the
 * two sequence counters; its callers advance them afterwards. Open must succeed first, as Packet
 * writes straight to the handle it sets. Write errors are not reported where they occur but stay
 * in the stream until Close checks for them.
 */
#include "pcap_writer.h"

namespace vardex::capture {
namespace {

constexpr std::uint8_t kSyn = 0x02, kAck = 0x10, kPsh = 0x08;
constexpr std::uint32_t kLinkTypeRaw = 101;  // the packet starts with its IPv4 header

// pcap headers are in the writer's byte order (the magic tells readers which);
// IPv4 and TCP fields are big-endian.
void PutHost32(std::vector<std::uint8_t> &out, std::uint32_t v) {
    const auto *p = reinterpret_cast<const std::uint8_t *>(&v);
    out.insert(out.end(), p, p + 4);
}
void PutHost16(std::vector<std::uint8_t> &out, std::uint16_t v) {
    const auto *p = reinterpret_cast<const std::uint8_t *>(&v);
    out.insert(out.end(), p, p + 2);
}
void PutNet16(std::vector<std::uint8_t> &out, std::uint16_t v) {
    // Shifting puts the high byte first whatever the host's order: 0x4500 becomes 45 00.
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
void PutNet32(std::vector<std::uint8_t> &out, std::uint32_t v) {
    PutNet16(out, static_cast<std::uint16_t>(v >> 16));
    PutNet16(out, static_cast<std::uint16_t>(v));
}

}  // namespace

TcpCapture::TcpCapture(std::uint32_t client, std::uint16_t client_port, std::uint32_t server,
                       std::uint16_t server_port)
    : client_(client), server_(server), client_port_(client_port), server_port_(server_port) {}

bool TcpCapture::Open(const std::string &path) {
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) return false;
    std::vector<std::uint8_t> header;
    PutHost32(header, 0xa1b2c3d4);
    PutHost16(header, 2);
    PutHost16(header, 4);
    PutHost32(header, 0);       // time zone
    PutHost32(header, 0);       // timestamp accuracy
    PutHost32(header, 65535);   // snapshot length
    PutHost32(header, kLinkTypeRaw);
    std::fwrite(header.data(), 1, header.size(), file_);

    // A SYN carries no data but uses up one sequence number, hence the step after each side's SYN.
    // The first data bytes are then numbered 1001 from the client and 5001 from the server; the
    // closing ACK uses none.
    Packet(true, kSyn, nullptr, 0);
    ++client_seq_;
    Packet(false, kSyn | kAck, nullptr, 0);
    ++server_seq_;
    Packet(true, kAck, nullptr, 0);
    return true;
}

void TcpCapture::Segment(bool to_server, const std::vector<std::uint8_t> &bytes) {
    // The counter moves only after the packet is written, since the header must hold the number of
    // the first byte carried. A first client segment of 3 bytes goes out as 1001, the next as
    // 1004.
    Packet(to_server, kPsh | kAck, bytes.data(), bytes.size());
    (to_server ? client_seq_ : server_seq_) += static_cast<std::uint32_t>(bytes.size());
}

void TcpCapture::Packet(bool to_server, std::uint8_t flags, const std::uint8_t *payload, std::size_t size) {
    std::vector<std::uint8_t> ip;
    PutNet16(ip, 0x4500);  // IPv4, 20-byte header
    // 20 bytes of IPv4 header plus 20 of TCP. The field has 16 bits, so a payload may be at most
    // 65,495 bytes.
    PutNet16(ip, static_cast<std::uint16_t>(40 + size));
    PutNet32(ip, 0x00004000);  // id 0, don't fragment
    PutNet16(ip, 0x4006);      // TTL 64, TCP
    PutNet16(ip, 0);           // checksum
    PutNet32(ip, to_server ? client_ : server_);
    PutNet32(ip, to_server ? server_ : client_);
    PutNet16(ip, to_server ? client_port_ : server_port_);
    PutNet16(ip, to_server ? server_port_ : client_port_);
    PutNet32(ip, to_server ? client_seq_ : server_seq_);
    // Acknowledges everything the other side has sent so far: the SYN-ACK carries 1001. The
    // opening SYN has no ACK flag and leaves the field 0.
    PutNet32(ip, (flags & kAck) ? (to_server ? server_seq_ : client_seq_) : 0);
    ip.push_back(0x50);  // 20-byte TCP header
    ip.push_back(flags);
    PutNet16(ip, 65535);  // window
    PutNet32(ip, 0);      // checksum, urgent pointer
    if (size) ip.insert(ip.end(), payload, payload + size);

    // Packets are stamped 1 ms apart from a fixed start, not from the clock, so equal input gives
    // equal files.
    micros_ += 1000;
    std::vector<std::uint8_t> record;
    PutHost32(record, 1800000000u + micros_ / 1000000);
    PutHost32(record, micros_ % 1000000);
    // Captured and original length are the same because packets are stored whole.
    PutHost32(record, static_cast<std::uint32_t>(ip.size()));
    PutHost32(record, static_cast<std::uint32_t>(ip.size()));
    std::fwrite(record.data(), 1, record.size(), file_);
    std::fwrite(ip.data(), 1, ip.size(), file_);
}

bool TcpCapture::Close() {
    // The flush brings out errors still hidden by buffering, and ferror reports an earlier fwrite
    // that failed. Without an open file the result is false.
    const bool ok = file_ && std::fflush(file_) == 0 && !std::ferror(file_);
    if (file_) std::fclose(file_);
    file_ = nullptr;
    return ok;
}

}  // namespace vardex::capture
