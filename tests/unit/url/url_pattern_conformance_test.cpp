// URL Pattern against urlpatterntestdata.json: construction errors, the component pattern
// strings, test() and exec().
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <string>

#include "conformance_data.hpp"
#include "weft/url_pattern.hpp"

namespace {

using nlohmann::json;

// Patterns whose regular expression needs a feature ICU's engine lacks; they are refused with an
// "unsupported regular expression feature" error instead of being matched differently.
const std::map<std::string, std::string> UNSUPPORTED_PATTERNS = {};

// Fixed order in which both the component-pattern check and the exec-result check walk the eight
// components.
const char* const COMPONENTS[] = {"protocol", "username", "password", "hostname",
                                  "port",     "pathname", "search",   "hash"};

// Copies only the keys the JSON object has, so an absent key leaves its field as nullopt; a
// present key whose value is not a string makes nlohmann's get throw.
weft::UrlPatternInit to_init(const json& j) {
  weft::UrlPatternInit init;
  auto get = [&](const char* key, std::optional<std::string>& dst) {
    if (j.contains(key)) dst = j[key].get<std::string>();
  };
  get("protocol", init.protocol);
  get("username", init.username);
  get("password", init.password);
  get("hostname", init.hostname);
  get("port", init.port);
  get("pathname", init.pathname);
  get("search", init.search);
  get("hash", init.hash);
  get("baseURL", init.base_url);
  return init;
}

// The URLPattern constructor's overloads: (input, baseURL, options) and (input, options).
weft::Result<weft::UrlPattern> construct(const json& args) {
  bool ignore_case = false;
  std::optional<std::string> base;
  if (args.size() > 1) {
    if (args[1].is_string()) {
      base = args[1].get<std::string>();
      if (args.size() > 2 && args[2].is_object()) ignore_case = args[2].value("ignoreCase", false);
    } else if (args[1].is_object()) {
      ignore_case = args[1].value("ignoreCase", false);
    }
  }
  // An empty argument array compiles an empty init. An init object combined with a base string is
  // refused here before compiling, so such entries behave as construction errors.
  if (args.empty() || args[0].is_object()) {
    if (base) return weft::make_error("a base URL cannot go with an init dictionary");
    return weft::UrlPattern::compile(args.empty() ? weft::UrlPatternInit{} : to_init(args[0]), ignore_case);
  }
  // The base goes in as a pointer, null when the arguments carry none.
  return weft::UrlPattern::compile(args[0].get<std::string>(), base ? &*base : nullptr, ignore_case);
}

// Any name other than the first seven falls through to hash, so callers must pass only names from
// COMPONENTS.
const std::string& pattern_component(const weft::UrlPattern& p, const std::string& name) {
  if (name == "protocol") return p.protocol();
  if (name == "username") return p.username();
  if (name == "password") return p.password();
  if (name == "hostname") return p.hostname();
  if (name == "port") return p.port();
  if (name == "pathname") return p.pathname();
  if (name == "search") return p.search();
  return p.hash();
}

const weft::UrlPatternComponentResult& result_component(const weft::UrlPatternResult& r, const std::string& name) {
  if (name == "protocol") return r.protocol;
  if (name == "username") return r.username;
  if (name == "password") return r.password;
  if (name == "hostname") return r.hostname;
  if (name == "port") return r.port;
  if (name == "pathname") return r.pathname;
  if (name == "search") return r.search;
  return r.hash;
}

// Turns the ordered group list into a JSON object keyed by group name, with null for a group that
// took no value, so it compares directly with the data's "groups" objects.
json groups_to_json(const weft::UrlPatternComponentResult& c) {
  json g = json::object();
  for (const auto& [name, value] : c.groups) g[name] = value ? json(*value) : json(nullptr);
  return g;
}

TEST(UrlPatternConformance, UrlPatternTestData) {
  json data = weft::test::load_conformance("urlpatterntestdata.json");
  ASSERT_TRUE(data.is_array());
  int passed = 0, unsupported = 0;
  for (const json& entry : data) {
    // Through SCOPED_TRACE, every failure reported for this entry carries its pattern and inputs.
    std::string label = "pattern " + entry["pattern"].dump() + " inputs " + entry.value("inputs", json()).dump();
    SCOPED_TRACE(label);
    auto pattern = construct(entry["pattern"]);
    // rfind with position 0 is a starts-with test. A refused pattern skips all later checks but
    // must be listed in UNSUPPORTED_PATTERNS under its dumped argument array.
    if (!pattern && pattern.error().message.rfind("unsupported regular expression feature", 0) == 0) {
      std::string key = entry["pattern"].dump();
      EXPECT_TRUE(UNSUPPORTED_PATTERNS.count(key)) << "refused but not listed: " << pattern.error().message;
      ++unsupported;
      continue;
    }
    // Recorded result count for the test before this entry's checks; comparing it at the end tells
    // whether the entry added any failure.
    int failures_before = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
    // For error entries, passing is counted from the outcome itself rather than from the recorded
    // count.
    if (entry.contains("expected_obj") && entry["expected_obj"] == "error") {
      EXPECT_FALSE(pattern.has_value()) << "constructed, but expected an error";
      if (!pattern.has_value()) ++passed;
      continue;
    }
    // A failed ASSERT ends the whole test, not only this entry.
    ASSERT_TRUE(pattern.has_value()) << pattern.error().message;
    const json& args = entry["pattern"];
    // True when a base URL comes either as the second argument string or as baseURL inside the
    // init object.
    bool has_base = (args.size() > 1 && args[1].is_string()) ||
                    (!args.empty() && args[0].is_object() && args[0].contains("baseURL"));
    // The expected value comes from expected_obj when it has the component; otherwise it is "*"
    // only for a component left out of an init object with no base. With a string pattern or a
    // base and no expected_obj entry, the component goes unchecked.
    for (std::string component : COMPONENTS) {
      std::optional<std::string> expected;
      if (entry.contains("expected_obj") && entry["expected_obj"].contains(component)) {
        expected = entry["expected_obj"][component].get<std::string>();
      } else if (!has_base && (args.empty() || (args[0].is_object() && !args[0].contains(component)))) {
        // A component the init dictionary leaves out is a wildcard.
        expected = "*";
      }
      if (expected) {
        EXPECT_EQ(pattern_component(*pattern, component), *expected) << "component " << component;
      }
    }
    if (!entry.contains("inputs")) {
      ++passed;
      continue;
    }
    const json& inputs = entry["inputs"];
    weft::UrlPatternInput input;
    std::optional<std::string> base;
    // An empty inputs array means exec on an empty init; a string input fills the text field, an
    // object fills init.
    if (inputs.empty()) {
      input.init = weft::UrlPatternInit{};
    } else if (inputs[0].is_object()) {
      input.init = to_init(inputs[0]);
    } else {
      input.text = inputs[0].get<std::string>();
    }
    // A second input, when present, is a base URL string passed by pointer.
    if (inputs.size() > 1) base = inputs[1].get<std::string>();
    auto result = pattern->exec(input, base ? &*base : nullptr);
    const json& expected_match = entry["expected_match"];
    // "error" means exec itself fails, null means exec succeeds without a match, and anything else
    // is a match object.
    if (expected_match == "error") {
      EXPECT_FALSE(result.has_value()) << "exec succeeded, expected an error";
    } else if (expected_match.is_null()) {
      ASSERT_TRUE(result.has_value()) << result.error().message;
      EXPECT_FALSE(result->has_value()) << "matched, expected no match";
      // test() is cross-checked only for a plain string without a base, the one form its
      // one-argument call here takes.
      if (input.text && !base) {
        EXPECT_FALSE(pattern->test(*input.text));
      }
    } else {
      ASSERT_TRUE(result.has_value()) << result.error().message;
      ASSERT_TRUE(result->has_value()) << "no match, expected a match";
      if (input.text && !base) {
        EXPECT_TRUE(pattern->test(*input.text));
      }
      for (std::string component : COMPONENTS) {
        json expected;
        if (expected_match.contains(component)) {
          expected = expected_match[component];
        } else {
          // A component missing from expected_match must have empty input and, unless listed in
          // exactly_empty_components, one group "0" equal to "". Example: with "hash" omitted, the
          // hash result must be input "" with groups {"0": ""}; if "hash" is listed, groups must
          // be {}.
          expected = {{"input", ""}, {"groups", json::object()}};
          bool exactly_empty = false;
          if (entry.contains("exactly_empty_components"))
            for (const json& c : entry["exactly_empty_components"]) exactly_empty |= c == component;
          if (!exactly_empty) expected["groups"]["0"] = "";
        }
        const auto& actual = result_component(**result, component);
        EXPECT_EQ(actual.input, expected["input"].get<std::string>()) << "exec input of " << component;
        EXPECT_EQ(groups_to_json(actual), expected["groups"]) << "exec groups of " << component;
      }
    }
    int failures_after = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
    // Counted only when no new results were recorded during this entry's component and exec
    // checks.
    if (failures_after == failures_before) ++passed;
  }
  std::cout << "urlpatterntestdata.json: " << passed << " passed, " << unsupported
            << " listed as needing a regular-expression feature ICU lacks\n";
}

}  // namespace
