#pragma once
// The URL-opening plug-in ("opener"): hands URLs to the operating system's default handler, for
// native code and for pages ("plugin:opener|open_url", limited to the plug-in's URL scope).
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "weft/app.hpp"
#include "weft/error.hpp"
#include "weft/plugin.hpp"
#include "weft/url.hpp"

namespace weft::opener {

inline constexpr std::string_view PLUGIN_NAME = "opener";

struct Options {
  // Adds a page script to every document that sends clicks on web, mailto and tel links meant for a
  // new window (target "_blank", or Ctrl or Shift held) to the system instead.
  bool open_js_links_on_click = false;
};

class Opener final : public Plugin {
 public:
  explicit Opener(Options options) : options_(options) {}

  std::string_view name() const override { return PLUGIN_NAME; }
  Result<void> initialize(App& app, const nlohmann::json& config) override;
  std::vector<std::string> page_scripts() const override;
  bool handle_command(std::string_view command, const Invoke& call) override;

  // Opens `url` with the system's default handler, naming no program; does not wait for it. Native
  // callers are not limited by the page scope. Fails when the text is no URL or the handler cannot
  // be started.
  Result<void> open_url(std::string_view url) const;

 private:
  Options options_;
  std::weak_ptr<detail::AppInner> app_;
};

// The plug-in, for Builder::plugin.
std::unique_ptr<Plugin> plugin(Options options = {});

// The plug-in registered with the application. A missing plug-in is a fault of the program: the
// process ends (exit code 101).
const Opener& of(const AppHandle& app);

}  // namespace weft::opener
