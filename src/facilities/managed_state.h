// ManagedState: the values the program holds for the whole run and hands to whoever asks by type
// (the one InstallState shared by every install and cancel call, for example). At most one value
// per type.
// Thread-safety: manage() during start-up only, before any get(); get() from any thread after.
#pragma once

#include <map>
#include <memory>
#include <typeindex>

namespace korvale::facilities {

class ManagedState {
 public:
  // Takes `value` as the one value of type T. Returns false, keeping the first value, when a
  // value of that type is already held.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    return values_.emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  // The value of type T, or nullptr when none was registered.
  template <class T>
  T* get() const {
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  std::map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace korvale::facilities
