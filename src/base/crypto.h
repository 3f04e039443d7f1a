// Hashing and random identifiers (OpenSSL).
#pragma once

#include <string>
#include <string_view>

namespace quorvane::base {

// Lower-case hexadecimal SHA-256 digest of the bytes of `data`.
std::string sha256_hex(std::string_view data);
// Lower-case hexadecimal HMAC-SHA-256 of `data` under `key`.
std::string hmac_sha256_hex(std::string_view key, std::string_view data);
// `n_chars` lower-case hexadecimal characters from cryptographic random bytes.
// Throws std::runtime_error when the random source fails.
std::string random_hex(size_t n_chars);
// Constant-time comparison of two texts of any length.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace quorvane::base
