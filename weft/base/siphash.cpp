/*
 * Computes a keyed 128-bit SipHash-1-3 digest and the three 32-bit numbers the perfect-hash lookup
 * takes from it. siphash13_128 seeds State's four lanes from the key, compresses each whole
 * little-endian 8-byte word and then one final word, and calls finalize_half twice, flipping a
 * lane in between, to get the two halves.
 */
#include "siphash.hpp"

#include <cstring>

namespace weft::detail {

namespace {

inline std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct State {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
  void compress(std::uint64_t m) {
    v3 ^= m;
    round();  // one compression round
    v0 ^= m;
  }
  std::uint64_t finalize_half() {
    round();  // three finalization rounds
    round();
    round();
    return v0 ^ v1 ^ v2 ^ v3;
  }
};

inline std::uint64_t load_le64(const unsigned char* p) {
  std::uint64_t v = 0;
  // Little-endian on any host: bytes 01 02 … 08 give 0x0807060504030201.
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

SipHash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view bytes) {
  State s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
          k1 ^ 0x7465646279746573ULL};
  s.v1 ^= 0xee;  // the 128-bit form

  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  std::size_t whole = n & ~std::size_t{7};
  for (std::size_t i = 0; i < whole; i += 8) s.compress(load_le64(p + i));

  // The length mod 256 goes in the top byte and the leftover bytes go below it; 11 bytes give 11
  // << 56 plus bytes 8 to 10, and an empty input still compresses this word.
  std::uint64_t last = static_cast<std::uint64_t>(n & 0xff) << 56;
  for (std::size_t i = 0; i < (n & 7); ++i) last |= static_cast<std::uint64_t>(p[whole + i]) << (8 * i);
  s.compress(last);

  s.v2 ^= 0xee;
  SipHash128 out{};
  out.h1 = s.finalize_half();
  s.v1 ^= 0xdd;
  out.h2 = s.finalize_half();
  return out;
}

PhfHashes phf_hashes(std::uint64_t hash_key, std::string_view key) {
  SipHash128 h = siphash13_128(0, hash_key, key);
  // The upper half of h2 goes unused.
  return PhfHashes{static_cast<std::uint32_t>(h.h1 >> 32), static_cast<std::uint32_t>(h.h1),
                   static_cast<std::uint32_t>(h.h2)};
}

}  // namespace weft::detail
