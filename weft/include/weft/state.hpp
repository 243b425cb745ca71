#pragma once
// One value per type, registered for the life of the application and reachable from any thread.
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>
#include <utility>

namespace weft {

class StateRegistry {
 public:
  // Registers a value of type T built from `args`. Returns false (and keeps the first) when a T exists.
  template <class T, class... Args>
  bool manage(Args&&... args) {
    std::lock_guard guard(mutex_);
    auto [it, inserted] = items_.try_emplace(std::type_index(typeid(T)));
    if (!inserted) return false;
    it->second = std::make_shared<T>(std::forward<Args>(args)...);
    return true;
  }

  // The registered T, or nullptr when none is registered. Values are never removed, so the pointer
  // stays valid for the registry's life.
  template <class T>
  T* try_get() const {
    std::lock_guard guard(mutex_);
    auto it = items_.find(std::type_index(typeid(T)));
    return it == items_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> items_;
};

}  // namespace weft
