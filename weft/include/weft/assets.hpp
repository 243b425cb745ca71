#pragma once
// The embedded-asset table: built-in files, Brotli-compressed, in a perfect-hash map.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace weft {

struct CspHash {
  enum class Kind { Script, Style };
  Kind kind = Kind::Script;
  std::string_view source;  // e.g. 'sha256-...'
};

template <class V>
struct PhfEntry {
  std::string_view key;
  V value;
};

// Perfect-hash map: SipHash-1-3 (128-bit) keyed with (0, key), displacement pairs, entries in slot order.
template <class V>
struct PhfMap {
  std::uint64_t key = 0;
  std::span<const std::pair<std::uint32_t, std::uint32_t>> disps;
  std::span<const PhfEntry<V>> entries;
};

// Slot of `key` in a map with `n_disps` displacement pairs and `n_entries` entries (both non-zero).
std::size_t phf_slot(std::uint64_t hash_key, std::span<const std::pair<std::uint32_t, std::uint32_t>> disps,
                     std::size_t n_entries, std::string_view key);

template <class V>
const PhfEntry<V>* phf_find(const PhfMap<V>& map, std::string_view key) {
  if (map.disps.empty() || map.entries.empty()) return nullptr;
  const auto& e = map.entries[phf_slot(map.key, map.disps, map.entries.size(), key)];
  return e.key == key ? &e : nullptr;
}

using AssetStream = std::span<const std::uint8_t>;

struct EmbeddedAssets {
  PhfMap<AssetStream> files;
  std::span<const CspHash> global_hashes;
  PhfMap<std::span<const CspHash>> page_hashes;
};

// The platform's asset interface over a table.
class Assets {
 public:
  virtual ~Assets() = default;
  virtual void setup() {}
  // The file's bytes, decompressed into a new buffer; nothing when absent or when the stream is corrupt.
  virtual std::optional<std::vector<std::uint8_t>> get(std::string_view key) const = 0;
  // Every entry with its stored (compressed) stream, in slot order.
  virtual std::vector<std::pair<std::string_view, AssetStream>> iter() const = 0;
  // The global script hashes followed by the page's own.
  virtual std::vector<CspHash> csp_hashes(std::string_view page_key) const = 0;
};

class EmbeddedAssetTable final : public Assets {
 public:
  explicit EmbeddedAssetTable(EmbeddedAssets table) : table_(table) {}
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override;
  std::vector<std::pair<std::string_view, AssetStream>> iter() const override;
  std::vector<CspHash> csp_hashes(std::string_view page_key) const override;
  const EmbeddedAssets& table() const { return table_; }

 private:
  EmbeddedAssets table_;
};

// Content type for a served file, from its name.
std::string_view mime_type_for(std::string_view path);

}  // namespace weft
