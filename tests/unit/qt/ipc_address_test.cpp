/*
 * Checks read_ipc_key, which takes a URL path of one segment and percent-decodes it into a key.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ipc_url.hpp"

namespace {

using weft::qt::read_ipc_key;

// Escapes that are not two hex digits stay literal, and an encoded slash decodes into the key even
// though a literal second segment is refused. An empty, overlong or invalid-UTF-8 result gives
// nullopt; MAX_ENCODED_KEY characters is the most accepted.
TEST(IpcKey, DecodesWhatThePageEncoded) {
  const std::string longest(weft::qt::MAX_ENCODED_KEY, 'k');
  const struct {
    const char* name;
    std::string path;
    std::optional<std::string> key;
  } cases[] = {
      // encodeURIComponent("plugin:window|close")
      {"plugin key", "/plugin%3Awindow%7Cclose", "plugin:window|close"},
      {"delimiters left as they are", "/plugin:window|close", "plugin:window|close"},
      {"bare key", "/retry_connect", "retry_connect"},
      {"lower-case hex", "/a%7cb", "a|b"},
      {"lone percent signs stay", "/%ZZ%4", "%ZZ%4"},
      {"an encoded slash is part of the key", "/a%2Fb", "a/b"},
      {"UTF-8", "/%C3%BC", "ü"},
      {"longest key", "/" + longest, longest},
      {"key too long", "/" + longest + "k", std::nullopt},
      {"empty key", "/", std::nullopt},
      {"no path", "", std::nullopt},
      {"a path of more than one segment", "/a/b", std::nullopt},
      {"not UTF-8 after decoding", "/echo%FF", std::nullopt},
      {"overlong UTF-8", "/%C0%AF", std::nullopt},
      {"UTF-16 surrogate in UTF-8", "/%ED%A0%80", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_ipc_key(c.path), c.key) << c.name;
}

}  // namespace
