// Shell-style wildcard patterns: '*' stands for any run of characters (the empty run included);
// every other character stands for itself. Used for window labels and URL-opening scopes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "weft/error.hpp"

namespace weft {

class WildcardPattern {
 public:
  static Result<WildcardPattern> compile(std::string_view pattern);

  bool matches(std::string_view text) const;
  const std::string& text() const { return text_; }

 private:
  WildcardPattern() = default;
  std::string text_;
  // The literal pieces between the stars, and whether the pattern starts or ends with a star.
  std::vector<std::string> pieces_;
  bool leading_star_ = false;
  bool trailing_star_ = false;
};

}  // namespace weft
