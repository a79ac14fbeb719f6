/*
 * Feeds bytes to a CNG hash object held behind the Context pointer: the constructor opens the
 * provider and creates the hash, Update adds data in bounded pieces, and Finish reads out the 32
 * bytes.
 */
#include "sha256.h"

#include <windows.h>
#include <bcrypt.h>

#include <stdexcept>

// The digest from the system's cryptography (Windows CNG).
namespace vardex::tools {

struct Sha256::Context {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    // The hash goes before the provider it was created from. The null checks cover a constructor
    // that failed halfway.
    ~Context() {
        if (hash) BCryptDestroyHash(hash);
        if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
    }
};

namespace {

bool Ok(NTSTATUS status) { return status >= 0; }

}  // namespace

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    if (!Ok(BCryptOpenAlgorithmProvider(&context_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
        !Ok(BCryptCreateHash(context_->algorithm, &context_->hash, nullptr, 0, nullptr, 0, 0))) {
        throw std::runtime_error("SHA-256 is not available");
    }
}

// Defaulted here because unique_ptr needs the complete Context to delete it.
Sha256::~Sha256() = default;

void Sha256::Update(const void *data, std::size_t length) {
    // BCryptHashData takes at most 4 GiB - 1 per call.
    const auto *p = static_cast<const unsigned char *>(data);
    while (length > 0) {
        // Pieces of 1 GiB fit a ULONG: 2.5 GiB goes as 1, 1 and 0.5 GiB.
        const ULONG part = length > 0x40000000u ? 0x40000000u : static_cast<ULONG>(length);
        BCryptHashData(context_->hash, const_cast<PUCHAR>(p), part, 0);
        p += part;
        length -= part;
    }
}

std::array<std::uint8_t, 32> Sha256::Finish() {
    std::array<std::uint8_t, 32> digest{};
    BCryptFinishHash(context_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
    return digest;
}

}  // namespace vardex::tools
