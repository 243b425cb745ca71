#include "weft/wildcard.hpp"

namespace weft {

tl::expected<WildcardPattern, std::string> WildcardPattern::compile(std::string_view text) {
  WildcardPattern p;
  p.text_ = std::string(text);
  p.leading_star_ = !text.empty() && text.front() == '*';
  p.trailing_star_ = !text.empty() && text.back() == '*';
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t star = text.find('*', start);
    std::string_view piece = text.substr(start, star == std::string_view::npos ? std::string_view::npos : star - start);
    if (!piece.empty()) p.pieces_.emplace_back(piece);
    if (star == std::string_view::npos) break;
    start = star + 1;
  }
  return p;
}

bool WildcardPattern::matches(std::string_view subject) const {
  if (text_.find('*') == std::string::npos) return subject == text_;
  // The first piece is anchored at the start unless a star leads, the last at the end unless a star
  // ends the pattern; the pieces in between are taken at their earliest place, which is always safe
  // for "*"-only patterns.
  std::size_t pos = 0;
  std::size_t first = 0;
  std::size_t last = pieces_.size();
  if (!leading_star_ && !pieces_.empty()) {
    if (subject.substr(0, pieces_[0].size()) != pieces_[0]) return false;
    pos = pieces_[0].size();
    first = 1;
  }
  std::size_t end = subject.size();
  if (!trailing_star_ && last > first) {
    const std::string& tail = pieces_[last - 1];
    if (tail.size() > end - pos || subject.substr(end - tail.size()) != tail) return false;
    end -= tail.size();
    --last;
  }
  for (std::size_t i = first; i < last; ++i) {
    std::size_t found = subject.substr(0, end).find(pieces_[i], pos);
    if (found == std::string_view::npos) return false;
    pos = found + pieces_[i].size();
  }
  return pos <= end;
}

}  // namespace weft
