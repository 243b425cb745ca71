/*
 * Embedded files are stored Brotli-compressed in perfect-hash tables. `get` finds a key through
 * `phf_find` and decompresses its whole stream, while `iter` lists the stored streams still
 * compressed. `csp_hashes` joins the table's global hashes with those of one page. `mime_type_for`
 * maps a path's extension to a content type, and `phf_slot` computes the slot that a key's hash
 * and displacement pairs select.
 */
#include "weft/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>

#include "siphash.hpp"

namespace weft {

// Hashes the key with `hash_key`, picks the displacement pair by `h.g` modulo the number of pairs,
// and lets `phf_displace` turn the hashes and the pair into a slot below `n_entries`; `disps` must
// not be empty, since its size is the divisor.
std::size_t phf_slot(std::uint64_t hash_key, std::span<const std::pair<std::uint32_t, std::uint32_t>> disps,
                     std::size_t n_entries, std::string_view key) {
  detail::PhfHashes h = detail::phf_hashes(hash_key, key);
  const auto& [d1, d2] = disps[h.g % disps.size()];
  return detail::phf_displace(h, d1, d2, static_cast<std::uint32_t>(n_entries));
}

namespace {

// Decompresses a whole Brotli stream; nothing when the decoder rejects it or when bytes follow its end.
std::optional<std::vector<std::uint8_t>> brotli_decompress(AssetStream stream) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;
  // First guess at the output size: four times the input, at least 256 bytes, so a 10-byte stream
  // starts with 256.
  std::vector<std::uint8_t> out(std::max<std::size_t>(stream.size() * 4, 256));
  std::size_t available_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  std::size_t produced = 0;
  while (true) {
    // Recomputed on each pass because a resize may move the buffer; decoding resumes right after
    // the bytes already produced.
    std::size_t available_out = out.size() - produced;
    std::uint8_t* next_out = out.data() + produced;
    BrotliDecoderResult r =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    produced = out.size() - available_out;
    if (r == BROTLI_DECODER_RESULT_SUCCESS) {
      // Input left after the stream's end makes the whole asset fail rather than being ignored.
      if (available_in != 0) return std::nullopt;
      out.resize(produced);
      return out;
    }
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      // The decoder keeps its state and its input position, so doubling and looping just continues
      // where it stopped.
      out.resize(out.size() * 2);
      continue;
    }
    // An error, or a stream that ends before its last block.
    return std::nullopt;
  }
}

}  // namespace

// Returns nothing both for an unknown key and for a stream that fails to decode.
std::optional<std::vector<std::uint8_t>> EmbeddedAssetTable::get(std::string_view key) const {
  const auto* entry = phf_find(table_.files, key);
  if (!entry) return std::nullopt;
  return brotli_decompress(entry->value);
}

// Hands out the compressed streams as stored; nothing is decoded here.
std::vector<std::pair<std::string_view, AssetStream>> EmbeddedAssetTable::iter() const {
  std::vector<std::pair<std::string_view, AssetStream>> all;
  all.reserve(table_.files.entries.size());
  for (const auto& e : table_.files.entries) all.emplace_back(e.key, e.value);
  return all;
}

// Global hashes come first, then the page's own; an unknown page key yields only the global ones.
std::vector<CspHash> EmbeddedAssetTable::csp_hashes(std::string_view page_key) const {
  std::vector<CspHash> hashes(table_.global_hashes.begin(), table_.global_hashes.end());
  if (const auto* page = phf_find(table_.page_hashes, page_key))
    hashes.insert(hashes.end(), page->value.begin(), page->value.end());
  return hashes;
}

std::string_view mime_type_for(std::string_view path) {
  // The lookup below is a binary search, so entries must stay sorted by extension and the count
  // must match.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> TYPES{{
      {"css", "text/css"},
      {"csv", "text/csv"},
      {"gif", "image/gif"},
      {"htm", "text/html"},
      {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"jpeg", "image/jpeg"},
      {"jpg", "image/jpeg"},
      {"js", "text/javascript"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"mjs", "text/javascript"},
      {"mp3", "audio/mpeg"},
      {"mp4", "video/mp4"},
      {"otf", "font/otf"},
      {"png", "image/png"},
      {"svg", "image/svg+xml"},
      {"ttf", "font/ttf"},
      {"txt", "text/plain"},
      {"wasm", "application/wasm"},
      {"webp", "image/webp"},
      {"woff2", "font/woff2"},
  }};
  // Drops any query or fragment, then the directory: "/js/App.MJS?v=2" leaves "App.MJS", whose
  // extension "mjs" is lowercased and found as text/javascript.
  std::string_view name = path.substr(0, path.find_first_of("?#"));
  auto slash = name.rfind('/');
  if (slash != std::string_view::npos) name = name.substr(slash + 1);
  auto dot = name.rfind('.');
  // A name with no dot, or ending in a dot such as "file.", has no extension.
  if (dot == std::string_view::npos || dot + 1 == name.size()) return "application/octet-stream";
  std::string ext(name.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  auto it = std::lower_bound(TYPES.begin(), TYPES.end(), std::string_view(ext),
                             [](const auto& entry, std::string_view e) { return entry.first < e; });
  if (it != TYPES.end() && it->first == ext) return it->second;
  return "application/octet-stream";
}

}  // namespace weft
