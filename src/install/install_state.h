// InstallState: the registry of running installs and their cancel flags, shared by every
// install_plugin and cancel_install call.
// Thread-safety: every member may be called from any thread. One mutex guards the map and is
// held for a single insert, lookup or removal, never across a wait.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace korvale {

class InstallState {
 public:
  using CancelFlag = std::shared_ptr<std::atomic<bool>>;

  InstallState() = default;
  InstallState(const InstallState&) = delete;
  InstallState& operator=(const InstallState&) = delete;

  // Registers an install of `bundle_id` with a fresh cancel flag (false) and returns the flag;
  // returns nullptr when an install of that id is already registered.
  CancelFlag register_install(const std::string& bundle_id);

  // Removes the entry of `bundle_id`, if any.
  void unregister(const std::string& bundle_id);

  // Sets the cancel flag of `bundle_id`. Returns true iff an install of it is registered.
  bool cancel(const std::string& bundle_id);

 private:
  std::mutex mutex_;
  std::map<std::string, CancelFlag> installs_;
};

}  // namespace korvale
