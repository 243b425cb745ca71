#pragma once
// Which web view a page command came through. Each page's own request interceptor tags its page
// command requests with a random secret that only the runtime knows; the scheme handler reads the
// tag back. A page cannot choose the tag: the interceptors overwrite whatever the page sent.
#include <map>
#include <optional>
#include <string>

namespace weft::qt {

// Header carrying the secret. Chromium forwards it from the interceptor to the scheme handler.
inline constexpr const char* CALLER_HEADER = "X-Weft-Caller";

struct PageBinding {
  std::string window_label;
  std::string webview_label;
};

// Main thread only.
class PageRegistry {
 public:
  // A new secret (128 random bits from the system's generator, as hex) bound to the page.
  std::string add(PageBinding binding);
  void remove(const std::string& secret);
  std::optional<PageBinding> find(const std::string& secret) const;

 private:
  std::map<std::string, PageBinding, std::less<>> pages_;
};

}  // namespace weft::qt
