#pragma once
// The deep-link plug-in ("deep-link"): the links a start of the program was given, and the event
// by which links of later starts reach the running instance.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "weft/app.hpp"
#include "weft/error.hpp"
#include "weft/event.hpp"
#include "weft/plugin.hpp"
#include "weft/url.hpp"

namespace weft {

// Emitted with a JSON array of link texts when a later start hands a link over.
inline constexpr const char* DEEP_LINK_EVENT = "deep-link://new-url";

class DeepLinkPlugin final : public Plugin {
 public:
  using OpenUrlHandler = std::function<void(const std::vector<Url>&)>;

  std::string_view name() const override { return "deep-link"; }
  // Reads the declared schemes from {"desktop": {"schemes": [...]}} and takes the current link from
  // the application's command line.
  Result<void> initialize(App& app, const nlohmann::json& config) override;
  // "get_current": the current links' texts, or null.
  bool handle_command(std::string_view command, const Invoke& call) override;

  // The links the program was started with: the one argument after the program path when the
  // command line has exactly that one and it is a URL of a declared scheme; nothing otherwise.
  Result<std::optional<std::vector<Url>>> get_current() const;

  // A later start's command line (program path first): when it holds exactly one further entry and
  // that is a URL of a declared scheme, the URL becomes the only current link and DEEP_LINK_EVENT is
  // emitted on this thread with [its text]. Anything else does nothing.
  void handle_cli_arguments(const std::vector<std::string>& args);

  // Calls `handler` with the URLs of every DEEP_LINK_EVENT payload that is a JSON array of URL texts;
  // a payload with any other element gives no call. Runs on the emitting thread.
  EventId on_open_url(OpenUrlHandler handler) const;

  const std::vector<std::string>& schemes() const { return schemes_; }

  // The link that an argument list of a start carries, by the rule of handle_cli_arguments.
  std::optional<Url> link_of(const std::vector<std::string>& args) const;

 private:
  std::vector<std::string> schemes_;  // lower case
  mutable std::mutex mutex_;
  std::optional<std::vector<Url>> current_;
  std::weak_ptr<detail::AppInner> app_;
};

// The URLs of a DEEP_LINK_EVENT payload: a JSON array whose every element is a text that parses as
// a URL. Nothing for anything else.
std::optional<std::vector<Url>> deep_link_payload_urls(std::string_view payload);

}  // namespace weft
