// The embedded-asset table: every file of the Frontend folder, Brotli-compressed, placed by a
// perfect-hash layout, and the script hashes for the content security policy.
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <numeric>

#include "codegen.hpp"
#include "siphash.hpp"

namespace weft::codegen {

namespace fs = std::filesystem;

// The output buffer starts at the encoder's worst-case bound, or at the input size plus 1024 if
// that bound is zero. It is then shrunk to the length the encoder writes back into size.
std::vector<std::uint8_t> brotli_compress(const std::vector<std::uint8_t>& data) {
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
  if (size == 0) size = data.size() + 1024;
  std::vector<std::uint8_t> out(size);
  // Quality 11 with a 22-bit window; every file is stored compressed, even when that does not pay.
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, data.size(), data.data(), &size,
                             out.data()))
    throw std::runtime_error("Brotli compression failed");
  out.resize(size);
  return out;
}

std::string script_hash_source(const std::vector<std::uint8_t>& script) {
  // Pages see the scripts with LF line breaks, so that is what the policy hashes.
  std::vector<std::uint8_t> lf;
  lf.reserve(script.size());
  for (std::size_t i = 0; i < script.size(); ++i) {
    // Only a CR directly followed by LF is dropped, so CRLF becomes LF while a lone CR stays.
    if (script[i] == '\r' && i + 1 < script.size() && script[i + 1] == '\n') continue;
    lf.push_back(script[i]);
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  if (!EVP_Digest(lf.data(), lf.size(), digest, &digest_size, EVP_sha256(), nullptr))
    throw std::runtime_error("SHA-256 failed");
  // Base64 of d bytes takes 4·ceil(d/3) characters, plus one for the terminator the encoder
  // writes. For SHA-256's 32 bytes that is 45, and the resize keeps the 44 the encoder returns.
  std::string b64(4 * ((digest_size + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest, static_cast<int>(digest_size));
  b64.resize(static_cast<std::size_t>(n));
  return "'sha256-" + b64 + "'";
}

namespace {

// A fixed sequence of candidate hash keys, so that a build is reproducible.
struct SplitMix64 {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
};

constexpr std::size_t KEYS_PER_BUCKET = 5;
constexpr int MAX_TRIES = 10000;

// Tries one hash key. Keys are grouped into buckets by g, and each bucket, fullest first, searches
// displacement pairs (d1, d2) in increasing order until all its keys land in distinct free slots
// among n. Returns nullopt as soon as a bucket fits no pair.
std::optional<PhfLayout> try_layout(const std::vector<std::string>& keys, std::uint64_t hash_key) {
  const std::uint32_t n = static_cast<std::uint32_t>(keys.size());
  // Rounds up: 12 keys give (12 + 4) / 5 = 3 buckets.
  const std::size_t n_buckets = (keys.size() + KEYS_PER_BUCKET - 1) / KEYS_PER_BUCKET;
  std::vector<detail::PhfHashes> hashes;
  for (const auto& k : keys) hashes.push_back(detail::phf_hashes(hash_key, k));

  std::vector<std::vector<std::size_t>> buckets(n_buckets);
  for (std::size_t i = 0; i < keys.size(); ++i) buckets[hashes[i].g % n_buckets].push_back(i);
  // The fullest buckets are the hardest to place, so they go first.
  std::vector<std::size_t> order(n_buckets);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

  PhfLayout layout;
  layout.hash_key = hash_key;
  layout.disps.assign(n_buckets, {0, 0});
  std::vector<std::optional<std::size_t>> slots(n);
  for (std::size_t b : order) {
    const auto& bucket = buckets[b];
    if (bucket.empty()) continue;
    bool placed = false;
    for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        std::vector<std::uint32_t> chosen;
        bool ok = true;
        for (std::size_t i : bucket) {
          std::uint32_t slot = detail::phf_displace(hashes[i], d1, d2, n);
          // A slot fails if an earlier bucket holds it or if another key of this bucket already
          // chose it.
          if (slots[slot] || std::find(chosen.begin(), chosen.end(), slot) != chosen.end()) {
            ok = false;
            break;
          }
          chosen.push_back(slot);
        }
        if (!ok) continue;
        // Slots are claimed only after the whole bucket fits, so a failed pair leaves the slots
        // unchanged.
        for (std::size_t j = 0; j < bucket.size(); ++j) slots[chosen[j]] = bucket[j];
        layout.disps[b] = {d1, d2};
        placed = true;
      }
    }
    if (!placed) return std::nullopt;
  }
  // Every slot is filled here, since n keys went to n distinct slots.
  for (const auto& s : slots) layout.order.push_back(*s);
  return layout;
}

}  // namespace

Expected<PhfLayout> find_phf_layout(const std::vector<std::string>& keys) {
  // Duplicates are rejected first, because two equal keys hash alike and could never take
  // different slots.
  for (std::size_t i = 0; i < keys.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (keys[i] == keys[j]) return tl::unexpected("key \"" + keys[i] + "\" occurs twice");
  SplitMix64 rng{0x5157494C4C4D4152ULL};
  // No keys: the layout keeps the first candidate key and empty tables, with no search.
  if (keys.empty()) return PhfLayout{rng.next(), {}, {}};
  for (int attempt = 0; attempt < MAX_TRIES; ++attempt)
    if (auto layout = try_layout(keys, rng.next())) return *layout;
  return tl::unexpected(std::string("no perfect-hash layout found"));
}

Expected<AssetsOut> build_assets(const fs::path& frontend_dir) {
  if (!fs::is_directory(frontend_dir)) return tl::unexpected(frontend_dir.string() + ": the Frontend folder does not exist");
  std::vector<fs::path> paths;
  for (const auto& e : fs::recursive_directory_iterator(frontend_dir))
    if (e.is_regular_file()) paths.push_back(e.path());
  std::vector<std::pair<std::string, fs::path>> keyed;
  // The key is "/" plus the relative path with forward slashes, such as "/js/app.js".
  for (const auto& p : paths) keyed.emplace_back("/" + fs::relative(p, frontend_dir).generic_string(), p);
  // Sorting fixes the key order whatever the directory listing order, and layout.order indexes
  // into this sorted list.
  std::sort(keyed.begin(), keyed.end());

  std::vector<std::string> keys;
  for (const auto& [k, _] : keyed) keys.push_back(k);
  auto layout = find_phf_layout(keys);
  if (!layout) return tl::unexpected(frontend_dir.string() + ": " + layout.error());

  AssetsOut out;
  out.layout = std::move(*layout);
  // Files are read and compressed in slot order, so files[slot] is the asset placed in that slot.
  for (std::size_t index : out.layout.order) {
    auto bytes = read_file(keyed[index].second);
    if (!bytes) return tl::unexpected(bytes.error());
    AssetFile f;
    f.key = keyed[index].first;
    f.original_size = bytes->size();
    f.stream = brotli_compress(*bytes);
    out.files.push_back(std::move(f));
  }
  // Script hashes follow sorted key order and are taken over the uncompressed bytes of each file
  // whose extension is exactly ".js".
  for (const auto& [key, path] : keyed) {
    if (path.extension() != ".js") continue;
    auto bytes = read_file(path);
    if (!bytes) return tl::unexpected(bytes.error());
    out.script_hashes.push_back(script_hash_source(*bytes));
  }
  return out;
}

}  // namespace weft::codegen
