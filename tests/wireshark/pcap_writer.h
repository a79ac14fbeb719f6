// A capture file of one TCP connection between two IPv4 hosts, written as
// classic pcap (raw IPv4 link type): handshake, then segments in either
// direction with running sequence numbers. Checksums are left 0.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vardex::capture {

class TcpCapture {
public:
    // client and server: IPv4 addresses in host byte order.
    TcpCapture(std::uint32_t client, std::uint16_t client_port, std::uint32_t server, std::uint16_t server_port);
    // Opens the file, writes the pcap header and the three-way handshake.
    bool Open(const std::string &path);
    // One segment carrying bytes, from the client (to_server) or the server.
    void Segment(bool to_server, const std::vector<std::uint8_t> &bytes);
    bool Close();

private:
    void Packet(bool to_server, std::uint8_t flags, const std::uint8_t *payload, std::size_t size);

    std::uint32_t client_, server_;
    std::uint16_t client_port_, server_port_;
    std::uint32_t client_seq_ = 1000, server_seq_ = 5000;
    std::uint32_t micros_ = 0;
    std::FILE *file_ = nullptr;
};

}  // namespace vardex::capture
