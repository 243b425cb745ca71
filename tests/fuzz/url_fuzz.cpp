// libFuzzer target: parse arbitrary bytes as a URL (alone and against a few bases) and require
// that the serialization parses to itself, as the URL Standard promises. Short inputs are also
// tried as Remote URL patterns, compiled both the short way and the long way, which must agree on
// every component and on every match.
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <string_view>

#include "url_pattern_internal.hpp"
#include "weft/url.hpp"
#include "weft/url_pattern.hpp"
#include "weft/wildcard.hpp"

namespace {

const weft::Url* base(int i) {
  static const std::optional<weft::Url> bases[] = {
      weft::parse_url("https://user:pass@example.com:8080/a/b/c?q=1#frag"),
      weft::parse_url("file:///C:/dir/file"),
      weft::parse_url("sc://host/path/x"),
      weft::parse_url("mailto:someone@example.com"),
      weft::parse_url("non-spec:/a//b"),
  };
  return bases[i] ? &*bases[i] : nullptr;
}

void check_idempotent(const weft::Url& url, std::string_view input) {
  auto again = weft::parse_url(url.href());
  if (!again || again->href() != url.href()) {
    std::fprintf(stderr, "not idempotent\ninput: %.*s\nhref:  %s\nagain: %s\n", static_cast<int>(input.size()),
                 input.data(), url.href().c_str(), again ? again->href().c_str() : "<failure>");
    std::abort();
  }
  // The getters must agree with the serialization they were cut from.
  std::string rebuilt = url.protocol();
  if (url.has_host()) {
    rebuilt += "//";
    if (url.has_credentials()) {
      rebuilt += url.username();
      if (!url.password().empty()) rebuilt += ":" + url.password();
      rebuilt += "@";
    }
    rebuilt += url.host();
  } else if (!url.has_opaque_path() && url.pathname().size() > 1 && url.pathname()[1] == '/') {
    rebuilt += "/.";
  }
  rebuilt += url.pathname();
  if (url.query()) rebuilt += "?" + std::string(*url.query());
  if (url.fragment()) rebuilt += "#" + std::string(*url.fragment());
  if (rebuilt != url.href()) {
    std::fprintf(stderr, "components disagree\nhref:    %s\nrebuilt: %s\n", url.href().c_str(), rebuilt.c_str());
    std::abort();
  }
}

[[noreturn]] void disagree(std::string_view pattern, std::string_view what) {
  std::fprintf(stderr, "short and long compilation disagree: %.*s\npattern: %.*s\n", static_cast<int>(what.size()),
               what.data(), static_cast<int>(pattern.size()), pattern.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto url = weft::parse_url(input);
  if (url) {
    check_idempotent(*url, input);
    (void)url->origin();
  }
  for (int i = 0; i < 5; ++i) {
    if (const weft::Url* b = base(i)) {
      if (auto relative = weft::parse_url(input, b)) check_idempotent(*relative, input);
    }
  }
  if (size <= 256) {
    auto pattern = weft::compile_remote_url_pattern(input);
    auto full = weft::url_pattern_detail::compile_remote_url_pattern_in_full(input);
    if (pattern.has_value() != full.has_value()) disagree(input, "one way compiles, the other does not");
    if (pattern) {
      if (pattern->protocol() != full->protocol() || pattern->username() != full->username() ||
          pattern->password() != full->password() || pattern->hostname() != full->hostname() ||
          pattern->port() != full->port() || pattern->pathname() != full->pathname() ||
          pattern->search() != full->search() || pattern->hash() != full->hash())
        disagree(input, "component patterns differ");
      if (url && pattern->test(*url) != full->test(*url)) disagree(input, "the input itself matches one way only");
      for (const char* probe : {"https://app.quillmar.app/x?y#z", "http://10.1.2.3:8080/", "http://10.example.com/",
                                "https://localhost/", "http://127.0.0.1:3000/", "wss://x.example:443/"})
        if (pattern->test(probe) != full->test(probe)) disagree(input, probe);
    }
    if (auto wildcard = weft::WildcardPattern::compile(input)) (void)wildcard->matches("https://app.quillmar.app/");
  }
  return 0;
}
