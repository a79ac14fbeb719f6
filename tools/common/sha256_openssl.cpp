/*
 * Keeps one EVP context per object, set up for SHA-256 in the constructor, fed by Update and read
 * out by Finish.
 */
#include "sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

// The digest from OpenSSL (Linux).
namespace vardex::tools {

struct Sha256::Context {
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    // The throw still frees md, since context_ is already built by then.
    if (!context_->md || EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 is not available");
    }
}

// Defined where Context is complete, as unique_ptr's deleter requires.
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

}  // namespace vardex::tools
