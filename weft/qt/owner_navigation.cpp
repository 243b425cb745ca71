#include "owner_navigation.hpp"

namespace weft::qt {

void OwnerNavigation::request(bool redirect, bool typed) {
  if (redirect) return;
  current_ = typed;
  // The window's next load after navigate() is taken for that navigation.
  owners_page_ = typed && pending_;
  if (typed) pending_ = false;
}

}  // namespace weft::qt
