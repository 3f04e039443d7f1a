/*
 * Wraps OpenSSL's SHA-256, HMAC, random bytes and memory comparison behind string interfaces;
 * every digest and random result goes through one local hex encoder, and no state is shared
 * between calls.
 */
#include "base/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>
#include <vector>

namespace quorvane::base {
namespace {

// Each byte becomes two characters, high nibble first: for byte 0xA7, 0xA7 >> 4 = 10 gives 'a' and
// 0xA7 & 0xf = 7 gives '7'.
std::string to_hex(const unsigned char* bytes, size_t n) {
  static const char kHex[] = "0123456789abcdef";
  std::string out(n * 2, '0');
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = kHex[bytes[i] >> 4];
    out[2 * i + 1] = kHex[bytes[i] & 0xf];
  }
  return out;
}

}  // namespace

std::string sha256_hex(std::string_view data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  return to_hex(digest, sizeof digest);
}

std::string hmac_sha256_hex(std::string_view key, std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest, &len);
  return to_hex(digest, len);
}

std::string random_hex(size_t n_chars) {
  // Rounds up to whole bytes: 5 characters need 3 bytes, whose 6 hex characters substr cuts to 5;
  // zero characters skips the random call entirely.
  std::vector<unsigned char> bytes((n_chars + 1) / 2);
  if (!bytes.empty() && RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
    throw std::runtime_error("the random source failed");
  return to_hex(bytes.data(), bytes.size()).substr(0, n_chars);
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  // Lengths are compared first, so only the content comparison runs in constant time for the given
  // length.
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace quorvane::base
