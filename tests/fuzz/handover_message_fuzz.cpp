// libFuzzer target: the single-instance message reader. A frame it accepts must be the one the
// writer makes for what it read, and nothing it accepts exceeds the size bound.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "weft/single_instance.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view frame(reinterpret_cast<const char*>(data), size);
  auto start = weft::single_instance::decode_message(frame);
  if (!start) return 0;
  if (frame.size() > 4 + weft::single_instance::MAX_MESSAGE_BYTES || start->args.empty() ||
      weft::single_instance::encode_message(*start) != frame) {
    std::fprintf(stderr, "accepted a frame that the writer does not make\n");
    std::abort();
  }
  return 0;
}
