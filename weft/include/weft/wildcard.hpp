#pragma once
// Shell-style wildcard patterns: "*" stands for any run of characters (also none); every other
// character stands for itself.
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace weft {

class WildcardPattern {
 public:
  static tl::expected<WildcardPattern, std::string> compile(std::string_view text);
  // Whether the whole of `subject` matches.
  bool matches(std::string_view subject) const;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::vector<std::string> pieces_;  // literal runs between the stars
  bool leading_star_ = false;
  bool trailing_star_ = false;
};

}  // namespace weft
