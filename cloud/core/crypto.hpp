// Randomness, hashing and encodings, all from libsodium.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quenor::crypto {

void init();                                          // call once before anything else
std::string random_bytes(std::size_t n);
std::string uuid_v4();                                // 36-character lower-case text
std::string base64url(std::string_view bytes);        // no padding
bool base64url_decode(std::string_view text, std::string& out);
std::string hex(std::string_view bytes);
std::string sha256(std::string_view data);            // raw 32 bytes
std::string sha256_hex(std::string_view data);
std::string hmac_sha256(std::string_view key, std::string_view data);  // raw 32 bytes
bool equal_constant_time(std::string_view a, std::string_view b);

}  // namespace quenor::crypto
