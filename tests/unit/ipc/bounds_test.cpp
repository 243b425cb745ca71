#include <gtest/gtest.h>

#include <string>

#include "ipc_bounds.hpp"

namespace {

using weft::detail::check_reply;
using weft::detail::json_text_depth;
using weft::detail::MAX_ARGS_BYTES;
using weft::detail::MAX_JSON_DEPTH;
using weft::detail::MAX_REPLY_BYTES;
using weft::detail::read_call_args;

// {"a":{"a":...{"a":1}...}} with `levels` objects.
std::string nested_objects(std::size_t levels) {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += "{\"a\":";
  text += "1";
  text.append(levels, '}');
  return text;
}

// {"a":[[...[1]...]]}: the object and `arrays` arrays inside it.
std::string nested_arrays(std::size_t arrays) {
  return "{\"a\":" + std::string(arrays, '[') + "1" + std::string(arrays, ']') + "}";
}

TEST(JsonTextDepth, CountsArraysAndObjectsOutsideStrings) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t depth;
  } cases[] = {
      {"scalar", "12", 0},
      {"empty object", "{}", 1},
      {"siblings do not add up", "{\"a\":[1],\"b\":{\"c\":[2]}}", 3},
      {"brackets in a string", "{\"a\":\"[[[{{{\"}", 1},
      {"escaped quote keeps the string open", "{\"a\":\"\\\"[[[\"}", 1},
      {"escaped backslash closes the string", "{\"a\":\"\\\\\",\"b\":[[1]]}", 3},
      {"closing brackets before opening ones", "]]}{", 1},
      {"128 objects", nested_objects(128), 128},
  };
  for (const auto& c : cases) EXPECT_EQ(json_text_depth(c.text, MAX_JSON_DEPTH), c.depth) << c.name;
}

TEST(JsonTextDepth, StopsOneLevelPastTheLimit) {
  // 100,000 levels: the scan ends at level 129 with the answer "deeper than the limit".
  EXPECT_EQ(json_text_depth(std::string(100000, '['), MAX_JSON_DEPTH), MAX_JSON_DEPTH + 1);
}

TEST(ReadCallArgs, AdmitsObjectsUpToTheLimits) {
  struct Case {
    const char* name;
    std::string text;
    bool encoded;
    nlohmann::json expected;
  } cases[] = {
      {"no arguments", "", true, nlohmann::json::object()},
      {"encoded object", "%7B%22t%22%3A%22%C3%BC%20%26%20%3F%23%25%2B%22%7D", true, {{"t", "ü & ?#%+"}}},
      {"plus stays a plus", "%7B%22a%22%3A%22a+b%22%7D", true, {{"a", "a+b"}}},
      {"decoded text", "{\"a\":[1,2]}", false, {{"a", {1, 2}}}},
      {"128 levels", nested_arrays(127), false, nlohmann::json::parse(nested_arrays(127))},
  };
  for (const auto& c : cases) {
    auto got = read_call_args("k", c.text, c.encoded);
    ASSERT_TRUE(got) << c.name << ": " << got.error().message;
    EXPECT_EQ(*got, c.expected) << c.name;
  }
  // Exactly at the size limit: an object holding one long string.
  std::string at_limit = "{\"s\":\"" + std::string(MAX_ARGS_BYTES - 8, 'x') + "\"}";
  ASSERT_EQ(at_limit.size(), MAX_ARGS_BYTES);
  EXPECT_TRUE(read_call_args("k", at_limit, false));
}

TEST(ReadCallArgs, RefusesWithAMessageThatSaysWhy) {
  const std::string over_limit = "{\"s\":\"" + std::string(MAX_ARGS_BYTES - 7, 'x') + "\"}";
  std::string encoded_over_limit;
  for (char c : over_limit) encoded_over_limit += c == '"' ? std::string("%22") : std::string(1, c);
  struct Case {
    const char* name;
    std::string text;
    bool encoded;
    std::string message;
  } cases[] = {
      {"one byte over the limit", over_limit, false,
       "the arguments of command k are too large: more than 1048576 bytes"},
      {"over the limit once decoded", encoded_over_limit, true,
       "the arguments of command k are too large: more than 1048576 bytes"},
      {"10 MB encoded", std::string(10 * 1000 * 1000, 'x'), true,
       "the arguments of command k are too large: more than 1048576 bytes"},
      {"129 levels", nested_arrays(128), false,
       "the arguments of command k are nested too deeply: more than 128 levels of arrays and objects"},
      {"100,000 levels", nested_objects(100000), false,
       "the arguments of command k are nested too deeply: more than 128 levels of arrays and objects"},
      {"100,000 levels, encoded", std::string(100000, '[') , true,
       "the arguments of command k are nested too deeply: more than 128 levels of arrays and objects"},
      {"not UTF-8", "%7B%22a%22%3A%22%FF%22%7D", true, "invalid arguments for command k: not UTF-8"},
      {"array", "[1]", false, "invalid arguments for command k: expected a JSON object"},
      {"not JSON", "{\"a\":", false, "invalid arguments for command k: expected a JSON object"},
  };
  for (const auto& c : cases) {
    auto got = read_call_args("k", c.text, c.encoded);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().message, c.message) << c.name;
  }
}

TEST(CheckReply, BoundsDepthAndPrintedSize) {
  auto wrap = [](nlohmann::json inner) {
    nlohmann::json outer = nlohmann::json::array();
    outer.push_back(std::move(inner));
    return outer;
  };
  nlohmann::json deep = 1;
  for (std::size_t i = 0; i < MAX_JSON_DEPTH; ++i) deep = wrap(std::move(deep));
  EXPECT_TRUE(check_reply("k", deep)) << "128 levels";
  nlohmann::json deeper = wrap(deep);
  auto refused = check_reply("k", deeper);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "the answer of command k is nested too deeply: more than 128 levels of arrays and objects");

  EXPECT_TRUE(check_reply("k", std::string(MAX_REPLY_BYTES - 2, 'x')));
  auto large = check_reply("k", std::string(MAX_REPLY_BYTES - 1, 'x'));
  ASSERT_FALSE(large);
  EXPECT_EQ(large.error().message, "the answer of command k is too large: more than 4194304 bytes");
  // Escapes count as printed: 700,000 control characters print as six bytes each.
  EXPECT_FALSE(check_reply("k", std::string(700000, '\x01')));
}

}  // namespace
