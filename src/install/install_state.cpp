/*
 * Maps each registered bundle id to a cancel flag that the map and the registering caller share,
 * so that a store in cancel() is seen by the install.
 */
#include "install/install_state.h"

#include "platform/platform.h"

namespace korvale {

bool InstallState::FolderNameLess::operator()(const std::string& a, const std::string& b) const {
  return platform::compare_file_names(a, b) < 0;
}

InstallState::CancelFlag InstallState::register_install(const std::string& bundle_id) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(mutex_);
  if (!installs_.emplace(bundle_id, flag).second)
    return nullptr;
  return flag;
}

void InstallState::unregister(const std::string& bundle_id) {
  std::lock_guard lock(mutex_);
  installs_.erase(bundle_id);
}

bool InstallState::cancel(const std::string& bundle_id) {
  CancelFlag flag;
  {
    std::lock_guard lock(mutex_);
    auto it = installs_.find(bundle_id);
    if (it == installs_.end())
      return false;
    // The copied pointer keeps the flag alive should unregister() erase the entry before the store
    // below.
    flag = it->second;
  }
  flag->store(true, std::memory_order_seq_cst);
  return true;
}

}  // namespace korvale
