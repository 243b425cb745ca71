/*
 * Reads the manifest's JSON strictly through ObjectReader, which wraps one object, its dotted
 * location and the set of keys asked about. Each getter records its key, even when the key is
 * absent, and finish() then throws for any key in the object that no getter asked about. So every
 * accepted key must be asked for before finish(), including ones whose value is ignored. A null
 * value reads as absent. Errors are thrown as InputError and give a location such as
 * "app.json.commands.allow[2]: expected a text".
 */
#pragma once
// Strict reading of the manifest's JSON files: every key is known, every value has its type, and an
// error names where it is.
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace weft::codegen {

struct InputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class ObjectReader {
 public:
  // The reader keeps a reference to value, so the JSON must outlive it; copying is deleted. A
  // value that is not an object throws at once.
  ObjectReader(const nlohmann::json& value, std::string where) : value_(value), where_(std::move(where)) {
    if (!value_.is_object()) throw InputError(where_ + ": expected an object");
  }
  ObjectReader(const ObjectReader&) = delete;

  // Throws when the object has a key that no getter asked for.
  void finish() const {
    for (const auto& [key, _] : value_.items())
      if (!known_.count(key)) throw InputError(where_ + ": unknown key \"" + key + "\"");
  }

  bool has(const std::string& key) {
    known_.insert(key);
    // A key set to null counts as missing, so it takes the fallback or the empty default, and
    // required_string reports it as missing.
    return value_.contains(key) && !value_.at(key).is_null();
  }
  const nlohmann::json& raw(const std::string& key) {
    known_.insert(key);
    // For an absent key, raw returns a reference to one shared null value, so callers can still
    // test its type.
    static const nlohmann::json NONE;
    return value_.contains(key) ? value_.at(key) : NONE;
  }
  // Builds the location of a key, e.g. "caps.json" and "remote" give "caps.json.remote".
  std::string at(const std::string& key) const { return where_ + "." + key; }

  std::string required_string(const std::string& key) {
    if (!has(key)) throw InputError(at(key) + ": missing");
    return as_string(value_.at(key), at(key));
  }
  std::optional<std::string> optional_string(const std::string& key) {
    if (!has(key)) return std::nullopt;
    return as_string(value_.at(key), at(key));
  }
  bool boolean(const std::string& key, bool fallback) {
    if (!has(key)) return fallback;
    const auto& v = value_.at(key);
    if (!v.is_boolean()) throw InputError(at(key) + ": expected true or false");
    return v.get<bool>();
  }
  std::vector<std::string> strings(const std::string& key) {
    if (!has(key)) return {};
    return as_strings(value_.at(key), at(key));
  }
  std::optional<std::vector<std::string>> optional_strings(const std::string& key) {
    if (!has(key)) return std::nullopt;
    return as_strings(value_.at(key), at(key));
  }
  std::optional<nlohmann::json> optional_json(const std::string& key) {
    if (!has(key)) return std::nullopt;
    return value_.at(key);
  }

  static std::string as_string(const nlohmann::json& v, const std::string& where) {
    if (!v.is_string()) throw InputError(where + ": expected a text");
    return v.get<std::string>();
  }
  static std::vector<std::string> as_strings(const nlohmann::json& v, const std::string& where) {
    if (!v.is_array()) throw InputError(where + ": expected a list of texts");
    std::vector<std::string> out;
    // Each element's location gets its index, so a bad third element is reported as "...[2]".
    for (std::size_t i = 0; i < v.size(); ++i) out.push_back(as_string(v[i], where + "[" + std::to_string(i) + "]"));
    return out;
  }

 private:
  const nlohmann::json& value_;
  std::string where_;
  std::set<std::string> known_;
};

// Parses a whole JSON file; throws InputError naming the file.
nlohmann::json parse_json_file(const std::string& path);

}  // namespace weft::codegen
