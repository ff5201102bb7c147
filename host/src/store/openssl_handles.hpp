/*
 * Ties OpenSSL cipher contexts to unique_ptr, so every exit frees them; a failed allocation yields
 * an empty handle.
 */
#pragma once

#include <memory>

#include <openssl/evp.h>

namespace varnel::store {

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

inline CipherContext make_cipher_context() { return CipherContext(EVP_CIPHER_CTX_new()); }

}  // namespace varnel::store
