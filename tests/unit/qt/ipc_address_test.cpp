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

TEST(IpcAddress, ReadsWhatThePageEncoded) {
  const AddressCase cases[] = {
      // encodeURIComponent("plugin:window|close") and encodeURIComponent("{}")
      {"plugin key", "weft://ipc/plugin%3Awindow%7Cclose?%7B%7D", IpcAddress{"plugin:window|close", "{}"}},
      {"bare key without query", "weft://ipc/retry_connect", IpcAddress{"retry_connect", ""}},
      {"empty query", "weft://ipc/retry_connect?", IpcAddress{"retry_connect", ""}},
      {"UTF-8 and reserved characters in the arguments",
       "weft://ipc/echo?%7B%22t%22%3A%22%C3%BC%20%26%20%3F%23%25%2B%22%7D", IpcAddress{"echo", "{\"t\":\"ü & ?#%+\"}"}},
      // A "+" is a plus sign, not a blank; a "?" inside the query belongs to the arguments.
      {"plus and second question mark", "weft://ipc/k?a+b?c", IpcAddress{"k", "a+b?c"}},
      {"fragment is dropped", "weft://ipc/k?%7B%7D#frag", IpcAddress{"k", "{}"}},
      {"lone percent signs stay", "weft://ipc/k?%ZZ%4", IpcAddress{"k", "%ZZ%4"}},
      {"lower-case hex", "weft://ipc/a%7cb", IpcAddress{"a|b", ""}},
      {"empty key", "weft://ipc/?%7B%7D", std::nullopt},
      {"other host", "weft://localhost/index.html", std::nullopt},
      {"other scheme", "http://ipc/echo", std::nullopt},
      {"not UTF-8 after decoding", "weft://ipc/echo?%FF", std::nullopt},
      {"overlong UTF-8", "weft://ipc/%C0%AF", std::nullopt},
      {"UTF-16 surrogate in UTF-8", "weft://ipc/echo?%ED%A0%80", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = parse_ipc_address(c.url);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
    if (!got) continue;
    EXPECT_EQ(got->key, c.expected->key) << c.name;
    EXPECT_EQ(got->args_json, c.expected->args_json) << c.name;
  }
}

}  // namespace
