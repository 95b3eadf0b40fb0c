/*
 * Thin wrappers that hand libsodium's C buffers back as std::string. Raw results such as hashes,
 * MACs and random bytes are binary strings, which hex() or base64url() turn into text. uuid_v4()
 * builds on random_bytes() and hex(), and init() must succeed before any of them is used.
 */
#include "core/crypto.hpp"

#include <sodium.h>

#include <stdexcept>

namespace quenor::crypto {

void init() {
    // sodium_init returns 1 when it has already been initialised, so only a negative result is
    // treated as failure and repeated calls are harmless.
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

std::string random_bytes(std::size_t n) {
    std::string out(n, '\0');
    randombytes_buf(out.data(), n);
    return out;
}

std::string uuid_v4() {
    std::string b = random_bytes(16);
    // Forces the version nibble to 4 in byte 6 and the variant bits to 10 in byte 8, so the 16
    // random bytes read as a version-4 UUID.
    b[6] = static_cast<char>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<char>((b[8] & 0x3f) | 0x80);
    const std::string h = hex(b);
    return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" +
           h.substr(20, 12);
}

std::string base64url(std::string_view bytes) {
    const std::size_t len = sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    std::string out(len, '\0');
    sodium_bin2base64(out.data(), len, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    out.resize(len - 1);  // drop the terminating NUL
    return out;
}

bool base64url_decode(std::string_view text, std::string& out) {
    // The decoded bytes are never longer than the text, so the text's length is enough room. len
    // then gives the real size; on malformed input the function returns false.
    out.assign(text.size(), '\0');
    std::size_t len = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                          nullptr, &len, nullptr, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0)
        return false;
    out.resize(len);
    return true;
}

std::string hex(std::string_view bytes) {
    std::string out(bytes.size() * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // sodium_bin2hex writes a terminating NUL into the extra byte; removing it leaves exactly two
    // hex digits per input byte.
    out.pop_back();
    return out;
}

std::string sha256(std::string_view data) {
    std::string out(crypto_hash_sha256_BYTES, '\0');
    crypto_hash_sha256(reinterpret_cast<unsigned char*>(out.data()),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size());
    return out;
}

std::string sha256_hex(std::string_view data) { return hex(sha256(data)); }

std::string hmac_sha256(std::string_view key, std::string_view data) {
    crypto_auth_hmacsha256_state st;
    crypto_auth_hmacsha256_init(&st, reinterpret_cast<const unsigned char*>(key.data()), key.size());
    crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    std::string out(crypto_auth_hmacsha256_BYTES, '\0');
    crypto_auth_hmacsha256_final(&st, reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

bool equal_constant_time(std::string_view a, std::string_view b) {
    // Strings of different lengths return at once, so only the contents of equal-length strings
    // are compared in constant time.
    if (a.size() != b.size()) return false;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace quenor::crypto
