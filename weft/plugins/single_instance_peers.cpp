// The running instance's table of the peers it serves at once.
#include <algorithm>

#include "weft/single_instance.hpp"

namespace weft::single_instance {

// At capacity, drops the peer heard from least recently and returns its descriptor; below
// capacity, or with no peers at all, it drops nothing.
std::optional<int> PeerTable::make_room() {
  if (peers_.size() < capacity_ || peers_.empty()) return std::nullopt;
  // min_element keeps the first of equals, which is the earlier connected.
  auto quietest =
      std::min_element(peers_.begin(), peers_.end(), [](const Peer& a, const Peer& b) { return a.heard < b.heard; });
  int fd = quietest->fd;
  peers_.erase(quietest);
  return fd;
}

PeerTable::Peer& PeerTable::add(int fd, Clock::time_point now) {
  // Both time fields start at the moment of connection.
  peers_.push_back(Peer{fd, now, now, {}});
  return peers_.back();
}

PeerTable::Peer* PeerTable::find(int fd) {
  auto it = std::find_if(peers_.begin(), peers_.end(), [fd](const Peer& p) { return p.fd == fd; });
  return it == peers_.end() ? nullptr : &*it;
}

void PeerTable::remove(int fd) {
  std::erase_if(peers_, [fd](const Peer& p) { return p.fd == fd; });
}

// Reports, without removing them, the peers connected at least `budget` ago: with 2000 ms, a peer
// connected at t counts from t + 2000 ms on.
std::vector<int> PeerTable::expired(Clock::time_point now, std::chrono::milliseconds budget) const {
  std::vector<int> out;
  for (const Peer& p : peers_)
    if (p.connected + budget <= now) out.push_back(p.fd);
  return out;
}

// The earliest connection time plus `budget`; nothing when the table is empty.
std::optional<PeerTable::Clock::time_point> PeerTable::next_deadline(std::chrono::milliseconds budget) const {
  std::optional<Clock::time_point> first;
  for (const Peer& p : peers_)
    if (!first || p.connected + budget < *first) first = p.connected + budget;
  return first;
}

}  // namespace weft::single_instance
