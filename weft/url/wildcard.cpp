#include "weft/wildcard.hpp"

namespace weft {

Result<WildcardPattern> WildcardPattern::compile(std::string_view pattern) {
  WildcardPattern p;
  p.text_ = std::string(pattern);
  p.leading_star_ = !pattern.empty() && pattern.front() == '*';
  p.trailing_star_ = !pattern.empty() && pattern.back() == '*';
  size_t start = 0;
  while (start <= pattern.size()) {
    size_t star = pattern.find('*', start);
    if (star == std::string_view::npos) star = pattern.size();
    if (star > start || p.pieces_.empty()) p.pieces_.emplace_back(pattern.substr(start, star - start));
    start = star + 1;
  }
  if (p.leading_star_ && !p.pieces_.empty() && p.pieces_.front().empty()) p.pieces_.erase(p.pieces_.begin());
  return p;
}

bool WildcardPattern::matches(std::string_view text) const {
  if (!leading_star_ && !trailing_star_ && pieces_.size() == 1) return text == pieces_[0];
  size_t pos = 0;
  size_t first = 0;
  size_t last = pieces_.size();
  if (!leading_star_) {
    // The first piece is anchored at the start.
    if (text.substr(0, pieces_[0].size()) != pieces_[0]) return false;
    pos = pieces_[0].size();
    first = 1;
  }
  size_t end = text.size();
  if (!trailing_star_ && last > first) {
    // The last piece is anchored at the end, and must not overlap what the start took.
    const std::string& tail = pieces_[last - 1];
    if (tail.size() > end - pos || text.substr(end - tail.size()) != tail) return false;
    end -= tail.size();
    --last;
  }
  // Stars between pieces: taking each piece at its leftmost place leaves the most room for the rest.
  for (size_t i = first; i < last; ++i) {
    const std::string& piece = pieces_[i];
    if (piece.empty()) continue;
    size_t found = text.substr(0, end).find(piece, pos);
    if (found == std::string_view::npos) return false;
    pos = found + piece.size();
  }
  return true;
}

}  // namespace weft
