// libFuzzer target: the readers of "deep-link://new-url" payloads, the shell's and the deep-link
// plug-in's. What they accept must read the same again once written back as JSON.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib.hpp"
#include "weft/deep_link.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view payload(reinterpret_cast<const char*>(data), size);
  if (auto texts = quillmar::read_link_payload(payload)) {
    auto again = quillmar::read_link_payload(nlohmann::json(*texts).dump());
    if (!again || *again != *texts) {
      std::fprintf(stderr, "texts do not read back\n");
      std::abort();
    }
  }
  if (auto urls = weft::deep_link_payload_urls(payload)) {
    nlohmann::json written = nlohmann::json::array();
    for (const auto& url : *urls) written.push_back(url.serialization());
    auto again = weft::deep_link_payload_urls(written.dump());
    if (!again || *again != *urls) {
      std::fprintf(stderr, "URLs do not read back\n");
      std::abort();
    }
  }
  return 0;
}
