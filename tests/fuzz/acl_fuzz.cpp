// libFuzzer target: the page-command check of the authority that the generated manifest construction
// builds, on random command keys, window and web view labels and calling pages. A call may only be
// admitted when its key is in the allowed table, its window is "main", and the page is a built-in
// one or a page that an independent reading of the main window's thirteen remote contexts accepts;
// and every such call must be admitted.
//
// Input layout: one flag byte, then key, window label, web view label and page URL separated by
// 0x00 bytes. Flag bit 0: the page is a built-in page. Bit 1: the key is a table key picked by the
// second byte (so that the search reaches the admitted side), followed by the key text as a suffix.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "weft/acl.hpp"
#include "weft/context.hpp"
#include "weft/url.hpp"

namespace {

const weft::acl::Authority& authority() {
  static const weft::Context context = weft::build_application_context(weft::generated_embedded_assets());
  return *context.authority;
}

const std::vector<std::string>& table_keys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k;
    for (const auto& [key, _] : authority().resolved().allowed_commands) k.push_back(key);
    return k;
  }();
  return keys;
}

bool is_ipv4_with_prefix(const weft::Url& url, std::string_view prefix) {
  return url.host_kind() == weft::HostKind::ipv4 && url.host_str().starts_with(prefix);
}

// The main window's remote contexts, read from their meaning rather than through URL Pattern.
bool model_admits_page(std::string_view text) {
  auto url = weft::parse_url(text);
  if (!url) return false;
  const std::string_view scheme = url->scheme();
  if (scheme != "http" && scheme != "https") return false;
  const std::string_view host = url->host_str();
  if (host == "localhost" || host == "127.0.0.1") return true;
  for (std::string_view prefix : {"10.", "192.168.", "172.16."})
    if (is_ipv4_with_prefix(*url, prefix)) return true;
  if (scheme != "https" || url->port_number()) return false;
  return host == "app.quillmar.app" || host == "api.quillmar.app" || host.ends_with(".quillmar.app");
}

std::vector<std::string_view> split(std::string_view input, std::size_t parts) {
  std::vector<std::string_view> out;
  while (out.size() + 1 < parts) {
    auto zero = input.find('\0');
    if (zero == std::string_view::npos) break;
    out.push_back(input.substr(0, zero));
    input.remove_prefix(zero + 1);
  }
  out.push_back(input);
  out.resize(parts);
  return out;
}

[[noreturn]] void fail(const char* what, std::string_view key, std::string_view window, std::string_view webview,
                       const weft::acl::CallOrigin& origin) {
  std::fprintf(stderr, "%s\nkey:     \"%.*s\"\nwindow:  \"%.*s\"\nwebview: \"%.*s\"\npage:    %s \"%s\"\n", what,
               static_cast<int>(key.size()), key.data(), static_cast<int>(window.size()), window.data(),
               static_cast<int>(webview.size()), webview.data(), origin.local ? "built-in" : "remote",
               origin.url.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::uint8_t flags = data[0];
  const std::size_t pick = data[1];
  auto fields = split(std::string_view(reinterpret_cast<const char*>(data) + 2, size - 2), 4);

  std::string key(fields[0]);
  if (flags & 2) key = table_keys()[pick % table_keys().size()] + key;
  const std::string_view window = fields[1];
  const std::string_view webview = fields[2];
  const weft::acl::CallOrigin origin{(flags & 1) != 0, std::string(fields[3])};

  auto admitted = authority().resolve_access(key, window, webview, origin);
  const bool in_table = authority().resolved().allowed_commands.count(key) > 0;
  const bool expected = in_table && window == "main" && (origin.local || model_admits_page(origin.url));
  if (admitted && !expected) fail("admitted a call outside the table", key, window, webview, origin);
  if (!admitted && expected) fail("refused a call that the table grants", key, window, webview, origin);
  if (admitted) {
    const std::size_t groups = key == "plugin:window|is_maximized" ? 2 : 1;
    if (admitted->scope_keys.empty() || admitted->scope_keys.size() > 2 * groups)
      fail("admitted with an unexpected number of entries", key, window, webview, origin);
  }
  return 0;
}
