/*
 * Encrypts and decrypts byte buffers with AES-256-GCM through OpenSSL. aes_gcm_seal() gets its
 * nonce from random_bytes() and packs everything needed for decryption, except the key, into one
 * buffer; aes_gcm_open() splits that buffer by the same sizes and returns plaintext only after the
 * tag has matched. Failures are reported with the fixed texts of the header.
 */
#include "store/aes_gcm.hpp"

#include <climits>

#include <openssl/rand.h>

#include "store/openssl_handles.hpp"

namespace varnel::store {
namespace {

std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

}  // namespace

std::expected<void, std::string> random_bytes(std::span<std::uint8_t> out) {
    // RAND_bytes takes an int length, so a larger buffer is refused before the cast.
    if (out.size() > INT_MAX || RAND_bytes(out.data(), static_cast<int>(out.size())) != 1)
        return fail(random_failure_error);
    return {};
}

std::expected<std::vector<std::uint8_t>, std::string> aes_gcm_seal(
    std::span<const std::uint8_t, aes_key_size> key, std::span<const std::uint8_t> plain) {
    // Subtracting from the limit, rather than adding to the size, cannot wrap around.
    if (plain.size() > INT_MAX - nonce_size - tag_size) return fail(cipher_failure_error);
    // Five plaintext bytes give 12 + 5 + 16 = 33: nonce at 0, ciphertext at 12, tag at 17.
    std::vector<std::uint8_t> out(nonce_size + plain.size() + tag_size);
    if (auto r = random_bytes(std::span(out).first(nonce_size)); !r) return std::unexpected(r.error());

    auto ctx = make_cipher_context();
    int len = 0;
    int tail = 0;
    unsigned char* cipher_out = out.data() + nonce_size;
    // The order matters: choose the cipher, set the nonce length, then supply key and nonce. The
    // tag can be read only after the final call.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce_size), nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), out.data()) != 1 ||
        EVP_EncryptUpdate(ctx.get(), cipher_out, &len, plain.data(), static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), cipher_out + len, &tail) != 1 ||
        static_cast<std::size_t>(len + tail) != plain.size() ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tag_size),
                            cipher_out + plain.size()) != 1)
        return fail(cipher_failure_error);
    return out;
}

std::expected<std::vector<std::uint8_t>, std::string> aes_gcm_open(
    std::span<const std::uint8_t, aes_key_size> key, std::span<const std::uint8_t> sealed) {
    // Keeps the subtraction below from wrapping: 27 bytes are refused, 28 leave a ciphertext
    // length of 0.
    if (sealed.size() < nonce_size + tag_size || sealed.size() > INT_MAX) return fail(cipher_auth_error);
    const std::size_t cipher_len = sealed.size() - nonce_size - tag_size;
    const auto nonce = sealed.first(nonce_size);
    const auto cipher_in = sealed.subspan(nonce_size, cipher_len);
    // OpenSSL takes the expected tag through a non-const pointer.
    std::vector<std::uint8_t> tag(sealed.end() - static_cast<std::ptrdiff_t>(tag_size), sealed.end());
    std::vector<std::uint8_t> plain(cipher_len);

    auto ctx = make_cipher_context();
    int len = 0;
    int tail = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce_size), nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) != 1 ||
        EVP_DecryptUpdate(ctx.get(), plain.data(), &len, cipher_in.data(), static_cast<int>(cipher_len)) !=
            1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag_size), tag.data()) != 1)
        return fail(cipher_failure_error);
    // The tag is compared here, after plain has been filled. A wrong key or changed bytes fail at
    // this point, and the unverified plaintext is not returned.
    if (EVP_DecryptFinal_ex(ctx.get(), plain.data() + len, &tail) != 1) return fail(cipher_auth_error);
    return plain;
}

}  // namespace varnel::store
