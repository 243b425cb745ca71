/*
 * Maps random secrets to page bindings. add draws a secret that the map does not hold yet and
 * stores the binding under it; find gives nothing for an empty or unknown secret, and remove of an
 * unknown one does nothing.
 */
#include "page_registry.hpp"

#include <QtCore/QRandomGenerator>

namespace weft::qt {

std::string PageRegistry::add(PageBinding binding) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string secret;
  do {
    secret.clear();
    for (int i = 0; i < 4; ++i) {
      quint32 word = QRandomGenerator::system()->generate();
      // Eight hex digits per word, lowest four bits first, so four words make 32 characters.
      for (int k = 0; k < 8; ++k) secret.push_back(HEX[(word >> (k * 4)) & 0xF]);
    }
  } while (pages_.count(secret));
  pages_.emplace(secret, std::move(binding));
  return secret;
}

void PageRegistry::remove(const std::string& secret) { pages_.erase(secret); }

std::optional<PageBinding> PageRegistry::find(const std::string& secret) const {
  if (secret.empty()) return std::nullopt;
  auto it = pages_.find(secret);
  if (it == pages_.end()) return std::nullopt;
  return it->second;
}

}  // namespace weft::qt
