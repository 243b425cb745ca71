#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace weft {

using EventId = std::uint32_t;

struct Event {
  EventId id = 0;
  std::string name;
  std::string payload;  // JSON text
};

using EventHandler = std::function<void(const Event&)>;

// Emitted with {"width":w,"height":h} (physical pixels) when a window is resized.
inline constexpr const char* RESIZE_EVENT = "weft://resize";

}  // namespace weft
