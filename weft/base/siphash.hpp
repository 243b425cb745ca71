#pragma once
// SipHash-1-3 with 128-bit output, and the three numbers the perfect-hash maps take from it. Shared by
// the asset table and the build-time generator, which must agree bit for bit.
#include <cstdint>
#include <string_view>

namespace weft::detail {

struct SipHash128 {
  std::uint64_t h1;  // first 64-bit half
  std::uint64_t h2;  // second 64-bit half
};

SipHash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view bytes);

struct PhfHashes {
  std::uint32_t g;   // chooses the displacement pair
  std::uint32_t f1;  // multiplied by the pair's first number
  std::uint32_t f2;  // added
};

// Keyed with (0, hash_key); the key's bytes as they are, no length or terminator added.
PhfHashes phf_hashes(std::uint64_t hash_key, std::string_view key);

// (d2 + f1 * d1 + f2) mod 2^32, then mod n_entries.
inline std::uint32_t phf_displace(const PhfHashes& h, std::uint32_t d1, std::uint32_t d2, std::uint32_t n_entries) {
  std::uint32_t mixed = d2 + h.f1 * d1 + h.f2;  // unsigned arithmetic wraps at 2^32
  return mixed % n_entries;
}

}  // namespace weft::detail
