#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ipc_url.hpp"

namespace {

using weft::qt::IpcAddress;
using weft::qt::parse_ipc_address;

struct AddressCase {
  const char* name;
  std::string url;
  std::optional<IpcAddress> expected;
};

TEST(IpcAddress, DecodesTheKeyAndLeavesTheArgumentsAsSent) {
  const std::string long_key = "weft://ipc/" + std::string(weft::qt::MAX_ENCODED_KEY, 'k');
  const AddressCase cases[] = {
      // encodeURIComponent("plugin:window|close") and encodeURIComponent("{}")
      {"plugin key", "weft://ipc/plugin%3Awindow%7Cclose?%7B%7D", IpcAddress{"plugin:window|close", "%7B%7D"}},
      {"bare key without query", "weft://ipc/retry_connect", IpcAddress{"retry_connect", ""}},
      {"empty query", "weft://ipc/retry_connect?", IpcAddress{"retry_connect", ""}},
      // The arguments are read later, once the call is admitted; here they stay untouched.
      {"arguments not decoded", "weft://ipc/echo?%7B%22t%22%3A%22%C3%BC%22%7D%FF", IpcAddress{"echo", "%7B%22t%22%3A%22%C3%BC%22%7D%FF"}},
      // A "?" inside the query belongs to the arguments.
      {"plus and second question mark", "weft://ipc/k?a+b?c", IpcAddress{"k", "a+b?c"}},
      {"fragment is dropped", "weft://ipc/k?%7B%7D#frag", IpcAddress{"k", "%7B%7D"}},
      {"fragment right after the key", "weft://ipc/k#frag?x", IpcAddress{"k", ""}},
      {"lone percent signs stay in the key", "weft://ipc/%ZZ%4", IpcAddress{"%ZZ%4", ""}},
      {"lower-case hex", "weft://ipc/a%7cb", IpcAddress{"a|b", ""}},
      {"longest key", long_key, IpcAddress{std::string(weft::qt::MAX_ENCODED_KEY, 'k'), ""}},
      {"key too long", long_key + "k?%7B%7D", std::nullopt},
      {"empty key", "weft://ipc/?%7B%7D", std::nullopt},
      {"other host", "weft://localhost/index.html", std::nullopt},
      {"other scheme", "http://ipc/echo", std::nullopt},
      {"key not UTF-8 after decoding", "weft://ipc/echo%FF", std::nullopt},
      {"overlong UTF-8", "weft://ipc/%C0%AF", std::nullopt},
      {"UTF-16 surrogate in UTF-8", "weft://ipc/%ED%A0%80", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = parse_ipc_address(c.url);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
    if (!got) continue;
    EXPECT_EQ(got->key, c.expected->key) << c.name;
    EXPECT_EQ(got->args_encoded, c.expected->args_encoded) << c.name;
  }
}

}  // namespace
