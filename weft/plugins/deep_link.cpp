/*
 * Reads the desktop link schemes from the plug-in's configuration, takes a link from a command
 * line holding one URL of a listed scheme, stores it as the current link under the mutex, and
 * emits it to pages as a JSON array of serialized URLs. Listeners added through on_open_url parse
 * that array back into URLs. The page command get_current returns the stored links, or null when
 * none has arrived. initialize must run first: it sets the weak application reference that
 * emitting and listening need.
 */
#include "weft/deep_link.hpp"

#include <algorithm>

namespace weft {

namespace {

// Only A to Z change, so "MyApp" becomes "myapp" and bytes outside ASCII stay as given.
std::string lower_ascii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
  return text;
}

}  // namespace

Result<void> DeepLinkPlugin::initialize(App& app, const nlohmann::json& config) {
  app_ = app.inner();
  if (config.is_object()) {
    auto desktop = config.find("desktop");
    if (desktop != config.end() && desktop->is_object()) {
      auto schemes = desktop->find("schemes");
      if (schemes != desktop->end()) {
        // A schemes key that is present but not an array fails initialization; an absent desktop
        // or schemes entry leaves the list empty, so no link is ever recognized.
        if (!schemes->is_array()) return make_error("desktop.schemes must be an array of scheme names");
        for (const auto& s : *schemes) {
          if (!s.is_string() || s.get<std::string>().empty())
            return make_error("desktop.schemes must be an array of scheme names");
          // Scheme names are stored in lower case, and the lookup in link_of compares them
          // exactly.
          schemes_.push_back(lower_ascii(s.get<std::string>()));
        }
      }
    }
  }
  // The program's own start: nobody listens yet, so the emission reaches only pages that will
  // never have seen it; the link stays readable as the current one.
  handle_cli_arguments(app.args());
  return {};
}

std::optional<Url> DeepLinkPlugin::link_of(const std::vector<std::string>& args) const {
  if (args.size() != 2) return std::nullopt;
  auto url = parse_url(args[1]);
  if (!url) return std::nullopt;
  if (std::find(schemes_.begin(), schemes_.end(), url->scheme()) == schemes_.end()) return std::nullopt;
  return url;
}

void DeepLinkPlugin::handle_cli_arguments(const std::vector<std::string>& args) {
  auto url = link_of(args);
  if (!url) return;
  {
    std::lock_guard guard(mutex_);
    // A new link replaces the stored one instead of adding to it.
    current_ = std::vector<Url>{*url};
  }
  if (auto app = app_.lock()) AppHandle(app).emit(DEEP_LINK_EVENT, nlohmann::json::array({url->serialization()}));
}

Result<std::optional<std::vector<Url>>> DeepLinkPlugin::get_current() const {
  std::lock_guard guard(mutex_);
  return current_;
}

std::optional<std::vector<Url>> deep_link_payload_urls(std::string_view payload) {
  auto json = nlohmann::json::parse(payload, nullptr, /*allow_exceptions=*/false);
  // A non-string element or an unparseable URL rejects the whole payload, so the handler never
  // sees a partial list.
  if (json.is_discarded() || !json.is_array()) return std::nullopt;
  std::vector<Url> urls;
  for (const auto& element : json) {
    if (!element.is_string()) return std::nullopt;
    auto url = parse_url(element.get_ref<const std::string&>());
    if (!url) return std::nullopt;
    urls.push_back(std::move(*url));
  }
  return urls;
}

EventId DeepLinkPlugin::on_open_url(OpenUrlHandler handler) const {
  auto app = app_.lock();
  // 0 stands for no listener once the application has ended.
  if (!app) return 0;
  return AppHandle(app).listen(DEEP_LINK_EVENT, [handler = std::move(handler)](const Event& event) {
    if (auto urls = deep_link_payload_urls(event.payload)) handler(*urls);
  });
}

bool DeepLinkPlugin::handle_command(std::string_view command, const Invoke& call) {
  if (command != "get_current") return false;
  auto current = get_current();
  if (!current) {
    call.reject(current.error().message);
    return true;
  }
  // With no link received yet, the page gets null instead of an empty array.
  if (!*current) {
    call.resolve(nullptr);
    return true;
  }
  nlohmann::json links = nlohmann::json::array();
  for (const auto& url : **current) links.push_back(url.serialization());
  call.resolve(std::move(links));
  return true;
}

}  // namespace weft
