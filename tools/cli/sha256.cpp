/*
 * Computes SHA-256 digests through OpenSSL's EVP interface and gives them as hex text. Both
 * helpers run the same sequence: construct, Update any number of times, Finish once, then ToHex.
 * The file helper feeds the hash in 64 KiB pieces, so memory use does not grow with the file.
 */
#include "sha256.h"

#include <openssl/evp.h>

#include <fstream>
#include <stdexcept>
#include <vector>

namespace vardex::cli {

// Owns the OpenSSL context, so it is freed even when the Sha256 constructor throws: context_ is
// already built by then.
struct Sha256::Context {
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    if (!context_->md || EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 is not available");
    }
}

Sha256::~Sha256() = default;

void Sha256::Update(const void *data, std::size_t length) {
    if (length) EVP_DigestUpdate(context_->md, data, length);
}

std::array<std::uint8_t, 32> Sha256::Finish() {
    std::array<std::uint8_t, 32> digest{};
    unsigned int size = 0;
    EVP_DigestFinal_ex(context_->md, digest.data(), &size);
    return digest;
}

namespace {

std::string ToHex(const std::array<std::uint8_t, 32> &digest) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t byte : digest) {
        // High nibble first: 0xAF gives index 10 and then 15, so "af".
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

}  // namespace

std::string Sha256Hex(const void *data, std::size_t length) {
    Sha256 hash;
    hash.Update(data, length);
    return ToHex(hash.Finish());
}

std::string Sha256HexOfFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "";
    Sha256 hash;
    std::vector<char> buffer(1 << 16);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read usually comes up short and ends the loop, but gcount still tells how many
        // bytes it delivered, and they must be hashed.
        hash.Update(buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    // Reaching the end of the file is normal; only a real read error gives the empty result. An
    // empty file still gets a digest.
    if (in.bad()) return "";
    return ToHex(hash.Finish());
}

}  // namespace vardex::cli
